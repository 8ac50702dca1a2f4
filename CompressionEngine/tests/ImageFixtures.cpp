// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageFixtures.h"

#include "Metadata/Exiv2Runtime.h"
#include "Uuid.h"
#include "VipsRuntime.h"

#include <libheif/heif.h>
#include <vips/vips.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace quillory::fixtures {
namespace {

// Each VipsPtr owns one GObject reference. unique_ptr skips its deleter for a null pointer, so
// g_object_unref is not called on null.
struct VipsUnref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using VipsPtr = std::unique_ptr<VipsImage, VipsUnref>;

// Takes over the caller's reference. Callers ignore the return codes of the vips calls and rely on
// this null test instead, so each output pointer must start as nullptr. The thrown text is
// whatever libvips has put in its error buffer.
VipsPtr check(VipsImage* image) {
    if (!image) {
        throw std::runtime_error(std::string("vips: ") + vips_error_buffer());
    }
    return VipsPtr(image);
}

// Builds a lazy libvips pipeline: pixels are computed only when a caller saves the image or writes
// it to memory. Operations hold references to their inputs, so the local holders may go out of
// scope before that.
VipsPtr gradient(int width, int height, int bands) {
    VipsImage* xyz = nullptr;
    vips_xyz(&xyz, width, height, nullptr);
    VipsPtr xyzHolder = check(xyz);
    // Band 0 = x, band 1 = y; build bands from sums so every band differs.
    VipsImage* x = nullptr;
    VipsImage* y = nullptr;
    vips_extract_band(xyz, &x, 0, nullptr);
    vips_extract_band(xyz, &y, 1, nullptr);
    VipsPtr xh = check(x), yh = check(y);
    std::vector<VipsPtr> planes;
    for (int b = 0; b < bands; ++b) {
        VipsImage* sum = nullptr;
        vips_add(x, y, &sum, nullptr);
        VipsPtr sumHolder = check(sum);
        VipsImage* scaled = nullptr;
        // Slope and offset both depend on the band, so the planes differ. At x=10, y=5 the sum is
        // 15, which gives 45 in band 0 (slope 3, offset 0), 95 in band 1 (5 and 20) and 145 in
        // band 2 (7 and 40).
        const double a = 3.0 + b * 2.0;
        const double c = 20.0 * b;
        vips_linear1(sum, &scaled, a, c, nullptr);
        VipsPtr scaledHolder = check(scaled);
        VipsImage* wrapped = nullptr;
        // Wraps the ramp into 0..255 so that the cast to 8 bits doesn't clip it to flat white. A
        // sum of 90 in band 0 gives 270, which becomes 14.
        vips_remainder_const1(scaled, &wrapped, 256, nullptr);
        VipsPtr wrappedHolder = check(wrapped);
        if (bands == 4 && b == 3) {
            VipsImage* opaque = nullptr;
            // Squeezes the alpha band into 190 to 253.75: it varies from pixel to pixel, but no
            // pixel is fully transparent or fully opaque.
            vips_linear1(wrapped, &opaque, 0.25, 190, nullptr);
            wrappedHolder = check(opaque);
        }
        VipsImage* cast = nullptr;
        vips_cast_uchar(wrappedHolder.get(), &cast, nullptr);
        planes.push_back(check(cast));
    }
    // Borrowed pointers for the C array that bandjoin takes; `planes` keeps the ownership and must
    // outlive the call.
    std::vector<VipsImage*> raw;
    for (auto& p : planes) {
        raw.push_back(p.get());
    }
    VipsImage* joined = nullptr;
    vips_bandjoin(raw.data(), &joined, static_cast<int>(raw.size()), nullptr);
    VipsPtr result = check(joined);
    VipsImage* typed = nullptr;
    // Only the colour interpretation in the header changes here, not the pixels. Three or more
    // bands are tagged sRGB, fewer as greyscale.
    vips_copy(result.get(), &typed, "interpretation",
              bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W, nullptr);
    return check(typed);
}

struct HeifContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};

// Write callback for libheif. `userdata` is the Bytes object given to heif_context_write; each
// block goes at its end, so the result is complete however many blocks the library sends.
heif_error append(heif_context*, const void* data, size_t size, void* userdata) {
    auto* out = static_cast<Bytes*>(userdata);
    out->insert(out->end(), static_cast<const std::uint8_t*>(data),
                static_cast<const std::uint8_t*>(data) + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace

Bytes makeImage(const std::string& format, int width, int height, int bands) {
    ensureVipsStarted();
    VipsPtr image = gradient(width, height, bands);
    void* buffer = nullptr;
    size_t length = 0;
    // A prefix test, so anything after ".bmp" is ignored. Other formats go to libvips as they are,
    // with their options in square brackets.
    if (format.rfind(".bmp", 0) == 0) {
        // libvips writes BMP only through ImageMagick; a tiny writer keeps the fixture independent.
        std::size_t size = 0;
        // Runs the pipeline and returns a buffer to be freed with g_free. Its rows are packed,
        // `width * bands` bytes each with no padding.
        std::unique_ptr<void, decltype(&g_free)> pixels(vips_image_write_to_memory(image.get(), &size),
                                                        &g_free);
        // BMP rows are padded to a multiple of 4 bytes. A width of 5 needs 15 bytes, so the stride
        // is 16 and each row gets one zero byte.
        const int stride = (width * 3 + 3) & ~3;
        Bytes out{'B', 'M'};
        const auto le32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        // 54 is the 14-byte file header plus the 40-byte info header, and also the offset of the
        // pixels. A 64 x 48 picture has a stride of 192 and a file size of 54 + 9216 = 9270.
        le32(54 + stride * height);
        le32(0);
        le32(54);
        le32(40);
        le32(width);
        le32(height);
        out.push_back(1), out.push_back(0), out.push_back(24), out.push_back(0);
        le32(0), le32(stride * height), le32(2835), le32(2835), le32(0), le32(0);
        const auto* p = static_cast<const std::uint8_t*>(pixels.get());
        // A positive height in the header means the rows are stored from the bottom up, so the
        // last row is written first.
        for (int row = height - 1; row >= 0; --row) {
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* px = p + (row * width + x) * bands;
                // BMP stores blue, green, red. With fewer than three bands, band 0 fills all three
                // channels, which gives grey; a fourth band is dropped.
                out.push_back(px[bands >= 3 ? 2 : 0]), out.push_back(px[bands >= 3 ? 1 : 0]),
                    out.push_back(px[0]);
            }
            out.insert(out.end(), stride - width * 3, 0);
        }
        return out;
    }
    if (vips_image_write_to_buffer(image.get(), format.c_str(), &buffer, &length, nullptr) != 0) {
        throw std::runtime_error(std::string("vips save: ") + vips_error_buffer());
    }
    Bytes out(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length);
    g_free(buffer);
    return out;
}

Bytes editMetadata(const Bytes& file, const std::function<void(Exiv2::Image&)>& edit) {
    ensureExiv2Started();
    auto image = Exiv2::ImageFactory::open(file.data(), static_cast<long>(file.size()));
    // Reading first keeps the metadata already in the file: `edit` then changes the loaded set,
    // and writeMetadata stores that whole set.
    image->readMetadata();
    edit(*image);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    // The read starts at the current position of the in-memory file, so it has to be rewound
    // first.
    io.seek(0, Exiv2::BasicIo::beg);
    Bytes out(static_cast<std::size_t>(io.size()));
    io.read(out.data(), static_cast<long>(out.size()));
    return out;
}

// Changes only the metadata held by `image`. Nothing reaches the file bytes until writeMetadata
// runs, as editMetadata does after its callback.
void addCameraMetadata(Exiv2::Image& image, int orientation, bool iptc) {
    Exiv2::ExifData& exif = image.exifData();
    exif["Exif.Image.Make"] = "Canon";
    exif["Exif.Image.Model"] = "EOS 5D";
    // The 16-bit type makes exiv2 store the value as a SHORT, the type EXIF defines for this tag.
    exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(orientation);
    exif["Exif.Photo.DateTimeOriginal"] = "2020:01:01 10:00:00";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    Exiv2::URationalValue latitude;
    // Degrees, minutes and seconds, each as a fraction: 48° 51' 29", north because of the
    // reference set above.
    latitude.read("48/1 51/1 29/1");
    exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"), &latitude);
    image.xmpData()["Xmp.dc.creator"] = "Alice";
    image.xmpData()["Xmp.photoshop.City"] = "Paris";
    if (iptc) {
        image.iptcData()["Iptc.Application2.City"] = "Paris";
    }
}

Bytes makeHEIC(int width, int height, const Bytes& exif, const std::string& xmp, bool av1) {
    ensureVipsStarted();
    VipsPtr image = gradient(width, height, 3);
    std::size_t size = 0;
    std::unique_ptr<void, decltype(&g_free)> pixels(vips_image_write_to_memory(image.get(), &size), &g_free);
    std::unique_ptr<heif_context, HeifContextFree> context(heif_context_alloc());
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), av1 ? heif_compression_AV1 : heif_compression_HEVC,
                                            &encoder)
            .code != heif_error_Ok) {
        throw std::runtime_error("libheif: no encoder");
    }
    heif_encoder_set_lossy_quality(encoder, 60);
    heif_image* picture = nullptr;
    heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &picture);
    heif_image_add_plane(picture, heif_channel_interleaved, width, height, 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y) {
        // Copied row by row because libheif chooses its own stride, which may be larger than the
        // packed `width * 3` of the libvips buffer.
        std::memcpy(plane + y * stride, static_cast<std::uint8_t*>(pixels.get()) + y * width * 3, width * 3);
    }
    heif_image_handle* handle = nullptr;
    heif_context_encode_image(context.get(), picture, encoder, nullptr, &handle);
    // Metadata is attached to the handle of the encoded image, so this has to come after the
    // encoding and before the context is written.
    if (!exif.empty()) {
        heif_context_add_exif_metadata(context.get(), handle, exif.data(), static_cast<int>(exif.size()));
    }
    if (!xmp.empty()) {
        heif_context_add_XMP_metadata(context.get(), handle, xmp.data(), static_cast<int>(xmp.size()));
    }
    Bytes out;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = append;
    heif_context_write(context.get(), &writer, &out);
    heif_image_handle_release(handle);
    heif_image_release(picture);
    heif_encoder_release(encoder);
    return out;
}

Pixels decodePixels(const Bytes& file, int page) {
    ensureVipsStarted();
    VipsImage* raw = vips_image_new_from_buffer(file.data(), file.size(), "", "page", page, nullptr);
    if (!raw) {
        // Loaders without pages (JPEG, BMP) refuse the option.
        vips_error_clear();
        // The retry follows any failure of the first load and reads the loader's default page.
        raw = vips_image_new_from_buffer(file.data(), file.size(), "", nullptr);
    }
    if (!raw) {
        vips_error_clear();
        return {};
    }
    VipsPtr image(raw);
    VipsImage* cast = nullptr;
    // Values above 255 are clipped, not scaled down: 300 in a 16-bit image becomes 255.
    if (vips_cast_uchar(image.get(), &cast, nullptr) != 0) {
        vips_error_clear();
        return {};
    }
    VipsPtr castHolder(cast);
    std::size_t size = 0;
    // Decoding is lazy, so a damaged file can open well and fail only here. `file` must stay alive
    // until this point, since libvips reads from the caller's buffer without copying it.
    std::unique_ptr<void, decltype(&g_free)> memory(vips_image_write_to_memory(cast, &size), &g_free);
    if (!memory) {
        vips_error_clear();
        return {};
    }
    Pixels pixels{cast->Xsize, cast->Ysize, cast->Bands, {}};
    pixels.data.assign(static_cast<std::uint8_t*>(memory.get()),
                       static_cast<std::uint8_t*>(memory.get()) + size);
    return pixels;
}

Bytes makeAPNG(int width, int height, int frames) {
    const Bytes still = makeImage(".png", width, height, 3);
    const auto be32 = [](Bytes& out, std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    };
    // Chunks of the still image: (type, data).
    std::vector<std::pair<std::string, Bytes>> chunks;
    // Starts after the 8-byte PNG signature. Each chunk has 12 bytes around its data: length, type
    // and CRC. IHDR holds 13 bytes, so the next chunk begins at 8 + 12 + 13 = 33. The CRC is not
    // kept, as pngChunk builds the chunks again.
    for (std::size_t at = 8; at + 12 <= still.size();) {
        const std::uint32_t length = (std::uint32_t{still[at]} << 24) | (std::uint32_t{still[at + 1]} << 16) |
                                     (std::uint32_t{still[at + 2]} << 8) | still[at + 3];
        chunks.emplace_back(std::string(still.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                        still.begin() + static_cast<std::ptrdiff_t>(at + 8)),
                            Bytes(still.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                  still.begin() + static_cast<std::ptrdiff_t>(at + 8 + length)));
        at += 12 + length;
    }
    // One counter shared by fcTL and fdAT, as APNG requires. With three frames the order is fcTL
    // 0, the IDAT data, fcTL 1, fdAT 2, fcTL 3, fdAT 4.
    std::uint32_t sequence = 0;
    const auto frameControl = [&] {
        Bytes data;
        be32(data, sequence++);
        be32(data, static_cast<std::uint32_t>(width));
        be32(data, static_cast<std::uint32_t>(height));
        be32(data, 0);                                // x offset
        be32(data, 0);                                // y offset
        data.insert(data.end(), {0, 1, 0, 10, 0, 0}); // 1/10 s, no dispose, source blend
        return pngChunk("fcTL", data);
    };
    Bytes out(still.begin(), still.begin() + 8);
    const auto append = [&](const Bytes& chunk) { out.insert(out.end(), chunk.begin(), chunk.end()); };
    Bytes imageData;
    for (const auto& [type, data] : chunks) {
        if (type == "IDAT") {
            // Only the first IDAT gets a frame control before it, which makes the default image
            // frame one. The data of further IDAT chunks is joined, since together they form one
            // compressed stream.
            if (imageData.empty()) {
                append(frameControl());
            }
            imageData.insert(imageData.end(), data.begin(), data.end());
        } else if (type == "IEND") {
            // By IEND the image data is complete, so the other frames are added here, ahead of the
            // end chunk. With one frame the loop does nothing.
            for (int frame = 1; frame < frames; ++frame) {
                append(frameControl());
                Bytes frameData;
                be32(frameData, sequence++);
                frameData.insert(frameData.end(), imageData.begin(), imageData.end());
                append(pngChunk("fdAT", frameData));
            }
        }
        append(pngChunk(type, data));
        if (type == "IHDR") {
            // acTL must come before the first IDAT; placing it right after IHDR ensures that.
            Bytes control;
            be32(control, static_cast<std::uint32_t>(frames));
            be32(control, 0); // loop for ever
            append(pngChunk("acTL", control));
        }
    }
    return out;
}

int pageCount(const Bytes& file) {
    ensureVipsStarted();
    VipsImage* raw = vips_image_new_from_buffer(file.data(), file.size(), "", nullptr);
    if (!raw) {
        vips_error_clear();
        return 0;
    }
    VipsPtr image(raw);
    // Gives 1 for an image without page information, so 0 is left to mean that the bytes could not
    // be loaded.
    return vips_image_get_n_pages(image.get());
}

// The random name keeps tests that run at the same time out of each other's folders.
TempDir::TempDir()
    : path_(std::filesystem::temp_directory_path() / ("quillory-test-" + Uuid::random().text())) {
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // The overload with an error code reports a failed removal without throwing, which a
    // destructor must not do. The folder then simply stays behind.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Replaces an existing file of that name. The stream closes on return, so the data is flushed
// before the caller uses the path.
std::filesystem::path TempDir::write(const std::string& name, const Bytes& data) const {
    const auto file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return file;
}

// A file that can't be opened gives empty Bytes, the same as an empty file. The stream buffer
// iterators copy raw bytes and skip no whitespace.
Bytes readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace quillory::fixtures

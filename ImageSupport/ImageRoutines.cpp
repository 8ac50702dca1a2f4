// SPDX-License-Identifier: GPL-3.0-or-later
// libvips does the decoding: vips_thumbnail shrinks while loading (JPEG, WebP, HEIF) and streams the rest, so
// a bounded decode never holds the full picture. Truncated files are errors rather than grey-filled pictures,
// so a broken download never becomes a plausible-looking output.
#include "ImageRoutines.h"

#include "PathFacts.h"
#include "PixelBudget.h"
#include "QuilloryError.h"
#include "VipsRuntime.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace quillory {
namespace {

// The alpha byte of a fully opaque pixel: added to pictures that have no alpha, and what
// hasTransparency compares with.
constexpr int kOpaque = 255;
constexpr int kDefaultPNGCompression = 6; // zlib level: the libpng default, a good size/time balance
constexpr int kFastPNGCompression = 1;    // for unfiltered rows, which compress poorly anyway
constexpr int kDecodeStripRows = 128;     // rows decoded per step when pulling a picture into memory

// Borrows the profile from the image's metadata without copying, so the span is valid only as long
// as the image is. A picture without a profile gives an empty span, which the ColorProfiles
// functions accept.
std::span<const std::uint8_t> profileOf(VipsImage* image) {
    const void* data = nullptr;
    size_t length = 0;
    if (vips_image_get_typeof(image, VIPS_META_ICC_NAME) == 0 ||
        vips_image_get_blob(image, VIPS_META_ICC_NAME, &data, &length) != 0) {
        return {};
    }
    return {static_cast<const std::uint8_t*>(data), length};
}

// Replaces `image` with the result of `operation(in, &out)`, or fails with the file name.
template <class Operation>
void advance(VipsImageHandle& image, const std::string& fileName, Operation&& operation) {
    VipsImage* out = nullptr;
    const int status = operation(image.get(), &out);
    // Owned before the status is checked, so an output that was set despite a failure is released
    // too.
    VipsImageHandle next(out);
    if (status != 0 || !next) {
        // libvips collects messages in a shared error buffer; clearing it keeps this failure out
        // of later reports.
        vips_error_clear();
        throw QuilloryError::imageDecodingFailed(fileName);
    }
    // The previous image can be let go here because a libvips operation holds its own reference to
    // its input.
    image = std::move(next);
}

// Wraps the caller's pixels without copying them, so view.pixels must stay alive until the encoder
// has finished. The rows must be packed, as no stride is passed.
VipsImageHandle wrapPixels(const PixelView& view, OutputColorSpace space, const char* stage) {
    ensureVipsStarted();
    VipsImageHandle image(vips_image_new_from_memory(view.pixels,
                                                     static_cast<size_t>(view.width) * view.height * view.bands,
                                                     view.width, view.height, view.bands, VIPS_FORMAT_UCHAR));
    if (!image) {
        vips_error_clear();
        throw QuilloryError::encodingFailed(stage);
    }
    // An image made from bare memory doesn't say what its bands mean; this marks them as RGB for
    // the savers. Which RGB space it is, the profile attached below tells.
    image->Type = VIPS_INTERPRETATION_sRGB;
    // Here the fourth byte is only padding. Bands 0 to 2 are kept, as a saver would otherwise take
    // it for alpha.
    if (view.ignoreFourthByte && view.bands == 4) {
        VipsImage* rgb = nullptr;
        if (vips_extract_band(image.get(), &rgb, 0, "n", 3, nullptr) != 0) {
            vips_error_clear();
            throw QuilloryError::encodingFailed(stage);
        }
        image.reset(rgb);
    }
    const auto& profile = ColorProfiles::profileBytes(space);
    // The blob is copied into the image, so the image doesn't depend on the shared profile vector.
    vips_image_set_blob_copy(image.get(), VIPS_META_ICC_NAME, profile.data(), profile.size());
    return image;
}

// Common end of the encoders. The buffer gets its owner before the checks, so the throwing path
// holds it too, and the result is a copy in a vector. An empty output counts as a failure even
// when the status is 0.
std::vector<std::uint8_t> takeBuffer(int status, void* data, size_t length, const char* stage) {
    VipsBuffer owned(data);
    if (status != 0 || data == nullptr || length == 0) {
        vips_error_clear();
        throw QuilloryError::encodingFailed(stage);
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return {bytes, bytes + length};
}

} // namespace

// Alpha is every fourth byte, starting at index 3. The scan stops at the first one below 255, so
// only an opaque picture is read to its end.
bool RGBAImage::hasTransparency() const {
    for (size_t i = 3; i < rgba.size(); i += 4) {
        if (rgba[i] != kOpaque) {
            return true;
        }
    }
    return false;
}

// Opens the picture for its header only; pixels are decoded later, when orientedThumbnail reads
// the file by its path. A path that isn't a regular file, or that no loader recognises, fails here
// with the file name.
OpenedImage openImage(const std::filesystem::path& url) {
    ensureVipsStarted();
    const std::string fileName = url.filename().string();
    const std::string path = url.string();
    if (!isRegularFile(url) || vips_foreign_find_load(path.c_str()) == nullptr) {
        vips_error_clear();
        throw QuilloryError::imageDecodingFailed(fileName);
    }
    VipsImage* header = vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    if (header == nullptr) {
        vips_error_clear();
        throw QuilloryError::imageDecodingFailed(fileName);
    }
    // The shared_ptr takes over the reference just returned, so copies of the opened image share
    // one header.
    return OpenedImage{url, std::shared_ptr<VipsImage>(header, VipsObjectUnref())};
}

// Answers from the header alone. Width and height are those stored in the file, before the
// orientation is applied, so for a picture lying on its side they are swapped against what
// orientedThumbnail returns.
ImageInfo readImageInfo(const OpenedImage& source, const std::string& fileName) {
    VipsImage* header = source.header.get();
    if (header == nullptr || vips_image_get_width(header) <= 0 || vips_image_get_height(header) <= 0) {
        throw QuilloryError::imageDecodingFailed(fileName);
    }
    ImageInfo info;
    info.pixelWidth = vips_image_get_width(header);
    info.pixelHeight = vips_image_get_height(header);
    // Shrinking while loading still reads every stored pixel of most formats: a picture over the budget
    // would cost minutes and gigabytes whatever size is asked for, so its declared size decides at once.
    requirePixelBudget(info.pixelWidth, info.pixelHeight, fileName);
    int orientation = 1;
    // Only 1 to 8 are orientations. A damaged tag holding 0 or 9 is ignored, and info keeps its
    // default.
    if (vips_image_get_typeof(header, VIPS_META_ORIENTATION) != 0 &&
        vips_image_get_int(header, VIPS_META_ORIENTATION, &orientation) == 0 && orientation >= 1 &&
        orientation <= 8) {
        info.orientation = orientation;
    }
    info.isDisplayP3 = ColorProfiles::mentionsDisplayP3(profileOf(header));
    return info;
}

// Decides the colour handling from the header, then has the file decoded anew at the wanted size,
// brings it to 8-bit RGBA and copies it out. The caller may pass an old buffer as `storage` to
// have its memory used again.
RGBAImage orientedThumbnail(const OpenedImage& source, int maxPixelSize, const std::string& fileName,
                            std::vector<std::uint8_t> storage) {
    ensureVipsStarted();
    // A limit of zero or less becomes 1, since libvips needs a positive size.
    const int size = std::max(1, maxPixelSize);
    const std::string path = source.url.string();
    VipsImage* header = source.header.get();
    const auto sourceProfile = header ? profileOf(header) : std::span<const std::uint8_t>{};
    const bool keepsDisplayP3 = ColorProfiles::mentionsDisplayP3(sourceProfile);
    const bool isCMYK = header && vips_image_get_interpretation(header) == VIPS_INTERPRETATION_CMYK;
    // Tagged pictures in other spaces are converted to sRGB on the way in; P3 and sRGB pixels stay as they are.
    const auto profileName = ColorProfiles::description(sourceProfile);
    // rfind from position 0 is a starts-with test: "sRGB IEC61966-2.1" passes, "Adobe RGB (1998)"
    // doesn't.
    const bool describesSRGB = profileName && profileName->rfind("sRGB", 0) == 0;
    // An untagged RGB picture is taken as sRGB and left alone. A profile that is present but
    // unreadable has no name, so it counts as another space and is converted. CMYK is converted in
    // any case, as its pixels aren't RGB.
    const bool convertToSRGB = (!sourceProfile.empty() && !keepsDisplayP3 && !describesSRGB) || isCMYK;

    VipsImageHandle image;
    advance(image, fileName, [&](VipsImage*, VipsImage** out) {
        // Width and height form a box the picture must fit, and SIZE_DOWN never enlarges: at size
        // 1000, 4000 x 3000 becomes 1000 x 750 while 800 x 600 stays. vips_thumbnail also turns
        // the picture upright by its orientation tag.
        return convertToSRGB
            ? vips_thumbnail(path.c_str(), out, size, "height", size, "size", VIPS_SIZE_DOWN, "fail_on",
                             VIPS_FAIL_ON_TRUNCATED, "export_profile", "srgb", "intent", VIPS_INTENT_RELATIVE,
                             nullptr)
            : vips_thumbnail(path.c_str(), out, size, "height", size, "size", VIPS_SIZE_DOWN, "fail_on",
                             VIPS_FAIL_ON_TRUNCATED, nullptr);
    });

    // Checked again on the picture that will be held, before its buffer is allocated.
    if (!fitsPixelBudget(vips_image_get_width(image.get()), vips_image_get_height(image.get()))) {
        throw QuilloryError::imageDecodingFailed(fileName);
    }
    // Catches greyscale and 16-bit pictures, for example. The copy loop below counts on one byte
    // per band.
    if (vips_image_get_interpretation(image.get()) != VIPS_INTERPRETATION_sRGB ||
        vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
        if (!vips_colourspace_issupported(image.get())) {
            throw QuilloryError::imageDecodingFailed(fileName);
        }
        advance(image, fileName, [](VipsImage* in, VipsImage** out) {
            return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
        });
        if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
            advance(image, fileName, [](VipsImage* in, VipsImage** out) { return vips_cast_uchar(in, out, nullptr); });
        }
    }
    // Ends with exactly four bands: three gain an opaque alpha, more than four lose the extra
    // ones, and one or two, which can't be RGB, are refused.
    const int bands = vips_image_get_bands(image.get());
    if (bands == 3) {
        advance(image, fileName,
                [](VipsImage* in, VipsImage** out) { return vips_bandjoin_const1(in, out, kOpaque, nullptr); });
    } else if (bands > 4) {
        advance(image, fileName,
                [](VipsImage* in, VipsImage** out) { return vips_extract_band(in, out, 0, "n", 4, nullptr); });
    } else if (bands != 4) {
        throw QuilloryError::imageDecodingFailed(fileName);
    }

    RGBAImage decoded;
    decoded.width = vips_image_get_width(image.get());
    decoded.height = vips_image_get_height(image.get());
    // The label follows what was done to the pixels: once converted they are sRGB, whatever the
    // source's profile said.
    decoded.colorSpaceName = keepsDisplayP3 && !convertToSRGB ? ColorProfiles::kDisplayP3Name : "sRGB";
    // Rows are pulled on this thread, strip by strip: a read error is then always reported here (a threaded
    // sink can lose a loader's error and hand back a half-empty picture), and only one strip is buffered.
    decoded.rgba = std::move(storage);
    // The cast comes first so that the product is computed in size_t: 30000 x 20000 x 4 is
    // 2,400,000,000, more than an int holds.
    decoded.rgba.resize(static_cast<size_t>(decoded.width) * decoded.height * 4);
    std::unique_ptr<VipsRegion, VipsRegionUnref> region(vips_region_new(image.get()));
    if (!region) {
        vips_error_clear();
        throw QuilloryError::imageDecodingFailed(fileName);
    }
    const size_t rowBytes = static_cast<size_t>(decoded.width) * 4;
    for (int top = 0; top < decoded.height; top += kDecodeStripRows) {
        // The last strip is cut to the rows left: a height of 300 gives 128, 128 and 44. Asking
        // for rows beyond the picture would be an error.
        VipsRect strip{0, top, decoded.width, std::min(kDecodeStripRows, decoded.height - top)};
        if (vips_region_prepare(region.get(), &strip) != 0) {
            vips_error_clear();
            throw QuilloryError::imageDecodingFailed(fileName);
        }
        // Copied row by row because lines in a region may lie further apart than rowBytes;
        // VIPS_REGION_ADDR accounts for that distance.
        for (int y = strip.top; y < strip.top + strip.height; ++y) {
            const auto* row = reinterpret_cast<const std::uint8_t*>(VIPS_REGION_ADDR(region.get(), 0, y));
            std::memcpy(decoded.rgba.data() + static_cast<size_t>(y) * rowBytes, row, rowBytes);
        }
    }
    return decoded;
}

// Either sign is enough: the caller's preference, or pixels already labelled Display P3.
OutputColorSpace outputColorSpace(const RGBAImage& image, bool preferDisplayP3) {
    if (preferDisplayP3 || image.colorSpaceName == ColorProfiles::kDisplayP3Name) {
        return OutputColorSpace::displayP3;
    }
    return OutputColorSpace::sRGB;
}

// Unfiltered trades size for speed, with level 1 and no row filter; otherwise level 6 and
// libvips's own filter choice apply. Both are lossless.
std::vector<std::uint8_t> encodePNG(const PixelView& view, OutputColorSpace space, PNGOptions options) {
    VipsImageHandle image = wrapPixels(view, space, "png-destination");
    void* data = nullptr;
    size_t length = 0;
    const int status = options.unfiltered
        ? vips_pngsave_buffer(image.get(), &data, &length, "compression", kFastPNGCompression, "filter",
                              VIPS_FOREIGN_PNG_FILTER_NONE, nullptr)
        : vips_pngsave_buffer(image.get(), &data, &length, "compression", kDefaultPNGCompression, nullptr);
    return takeBuffer(status, data, length, "png-finalize");
}

// Deflate is lossless, so the pixels survive unchanged.
std::vector<std::uint8_t> encodeTIFF(const PixelView& view, OutputColorSpace space) {
    VipsImageHandle image = wrapPixels(view, space, "tiff-destination");
    void* data = nullptr;
    size_t length = 0;
    const int status = vips_tiffsave_buffer(image.get(), &data, &length, "compression",
                                            VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE, nullptr);
    return takeBuffer(status, data, length, "tiff-finalize");
}

std::vector<std::uint8_t> encodeJPEG(const PixelView& view, OutputColorSpace space, double quality) {
    constexpr double kPercent = 100.0;
    VipsImageHandle image = wrapPixels(view, space, "jpeg-destination");
    // Turns the 0 to 1 quality into libvips's 1 to 100. Adding 0.5 before the cut rounds to
    // nearest: 0.856 gives 86.1 and so 86. Out of range, 0 becomes 1 and 1.2 becomes 100.
    const int q = std::clamp(static_cast<int>(quality * kPercent + 0.5), 1, 100);
    void* data = nullptr;
    size_t length = 0;
    // JPEG has no alpha: libvips blends a fourth band into its background, black by default,
    // unless wrapPixels has already dropped it as padding.
    const int status = vips_jpegsave_buffer(image.get(), &data, &length, "Q", q, nullptr);
    return takeBuffer(status, data, length, "jpeg-finalize");
}

} // namespace quillory

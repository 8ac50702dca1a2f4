// SPDX-License-Identifier: GPL-3.0-or-later
#include "Images/ImageCodec.h"

#include "ByteRange.h"
#include "FileBytes.h"
#include "Metadata/ContainerScan.h"
#include "Metadata/ImageProperties.h"
#include "PathFacts.h"
#include "PixelBudget.h"
#include "QuilloryError.h"
#include "VipsRuntime.h"

#include <libheif/heif.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace quillory::ImageCodec {
namespace {

using VipsPtr = VipsImageHandle;
using GFree = GlibFree;

// Identifies, decodes and encodes still pictures with libvips and libheif, between files and byte
// buffers. readSourceInfo sniffs the type from the leading bytes and gathers size, frames and
// orientation; decodeImage takes that record, reads the file again and renders the pixels into
// memory; encode writes them as HEIC, PNG or JPEG. libvips works lazily on borrowed bytes, so
// source buffers must outlive the images made from them until the pixels are rendered. Library
// failures clear the libvips error buffer and mostly become QuilloryError exceptions or empty
// results.
bool hasPrefix(std::span<const std::uint8_t> data, std::size_t offset, std::string_view text) {
    return data.size() >= offset + text.size() &&
           std::memcmp(data.data() + offset, text.data(), text.size()) == 0;
}

// HEIF family by ftyp brands: AVIF first, then HEVC-coded HEIC, else generic HEIF.
std::string heifIdentifier(std::span<const std::uint8_t> head) {
    // A usable box has 16 bytes before its compatible brands: size, type, major brand and minor
    // version. Smaller size values, including the special 0 and 1, give no identifier.
    const auto size32 = bytes::readBE<4>(head, 0);
    if (!size32 || *size32 < 16 || head.size() < 12) {
        return {};
    }
    // Brands are read only as far as both the box and the given bytes reach. A box of 24 bytes has
    // compatible brands at 16 and 20; the minor version at 12 is skipped.
    const std::size_t end = std::min<std::size_t>(head.size(), *size32);
    std::vector<std::string_view> brands;
    brands.emplace_back(reinterpret_cast<const char*>(head.data()) + 8, 4);
    for (std::size_t at = 16; at + 4 <= end; at += 4) {
        brands.emplace_back(reinterpret_cast<const char*>(head.data()) + at, 4);
    }
    const auto has = [&](std::string_view brand) {
        return std::find(brands.begin(), brands.end(), brand) != brands.end();
    };
    const std::string_view major = brands.front();
    if (major == "avif" || major == "avis") {
        return "public.avif";
    }
    if (major == "heic" || major == "heix" || major == "heim" || major == "heis" || major == "hevc" ||
        major == "hevx") {
        return "public.heic";
    }
    // These major brands name only the container, so the compatible brands decide, with HEVC ahead
    // of AVIF when both are listed.
    if (major == "mif1" || major == "msf1" || major == "miaf") {
        if (has("heic") || has("heix") || has("hevc")) {
            return "public.heic";
        }
        if (has("avif") || has("avis")) {
            return "public.avif";
        }
        return "public.heif";
    }
    // Other ftyp files, such as ordinary MP4 video, are not pictures and get no identifier.
    return {};
}

struct HeifContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};

// The primary item's position among the top-level images (libvips loads the primary image by default).
std::int64_t heifPrimaryIndex(std::span<const std::uint8_t> file) {
    // libheif reads the caller's bytes without copying them, so they must stay alive as long as
    // this context. Each failure answers 0, the first image.
    std::unique_ptr<heif_context, HeifContextFree> context(heif_context_alloc());
    if (heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr).code !=
        heif_error_Ok) {
        return 0;
    }
    heif_item_id primary = 0;
    if (heif_context_get_primary_image_ID(context.get(), &primary).code != heif_error_Ok) {
        return 0;
    }
    const int count = heif_context_get_number_of_top_level_images(context.get());
    if (count <= 0) {
        return 0;
    }
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    // The search covers only the entries libheif reports as filled. It returns a position, not an
    // ID: for the IDs 10, 20, 30 with primary 20 the answer is 1.
    const int listed = heif_context_get_list_of_top_level_image_IDs(context.get(), ids.data(), count);
    for (int i = 0; i < listed; ++i) {
        if (ids[static_cast<std::size_t>(i)] == primary) {
            return i;
        }
    }
    return 0;
}

// The image borrows the file bytes and decodes when pixels are asked for, so the buffer must
// outlive it. Reading facts tolerates damage; decoding passes true, so that a damaged file fails.
// The result is null on failure.
VipsPtr loadFromBuffer(std::span<const std::uint8_t> file, bool failOnError) {
    VipsImage* image =
        vips_image_new_from_buffer(file.data(), file.size(), "", "fail_on",
                                   failOnError ? VIPS_FAIL_ON_ERROR : VIPS_FAIL_ON_NONE, nullptr);
    if (!image) {
        vips_error_clear();
    }
    return VipsPtr(image);
}

// Applies EXIF orientation o (1...8) to the pixels.
VipsPtr oriented(VipsImage* image, std::int64_t orientation) {
    VipsImage* copy = nullptr;
    // libvips images are shared, so the tag is set on a private copy and the caller's image keeps
    // its own.
    if (vips_copy(image, &copy, nullptr) != 0) {
        vips_error_clear();
        return nullptr;
    }
    VipsPtr copyHolder(copy);
    // vips_autorot reads its turn from this tag; setting it makes the given orientation count,
    // whatever the file's own tag says.
    vips_image_set_int(copy, VIPS_META_ORIENTATION, static_cast<int>(orientation));
    VipsImage* rotated = nullptr;
    if (vips_autorot(copy, &rotated, nullptr) != 0) {
        vips_error_clear();
        return nullptr;
    }
    return VipsPtr(rotated);
}

// A copy that carries no metadata but the colour profile, so that a save writes nothing else.
VipsPtr withoutMetadata(VipsImage* image) {
    VipsImage* copy = nullptr;
    if (vips_copy(image, &copy, nullptr) != 0) {
        vips_error_clear();
        return nullptr;
    }
    VipsPtr holder(copy);
    // The list is a separate array of names ending in null, so fields can be removed while it is
    // walked.
    gchar** fields = vips_image_get_fields(copy);
    for (gchar** field = fields; field && *field; ++field) {
        const std::string_view name(*field);
        if (name != VIPS_META_ICC_NAME) {
            vips_image_remove(copy, *field);
        }
    }
    g_strfreev(fields);
    return holder;
}

// Ownership is taken before the vector allocates, so the buffer is freed even when that allocation
// throws.
Bytes takeBuffer(void* buffer, std::size_t length) {
    std::unique_ptr<void, GFree> owner(buffer);
    const auto* begin = static_cast<const std::uint8_t*>(buffer);
    return Bytes(begin, begin + length);
}

// libpng's adaptive row filters suit photographs and gradients, but on screenshots and other flat artwork
// unfiltered rows compress far better (by a sixth on a 4K screenshot), while on photographs the adaptive
// filters save more than a third. No cheap test tells the two apart, so both are encoded at full zlib effort
// and the smaller kept, as PNG optimisers do. Absent when neither encoding succeeds.
std::optional<Bytes> smallestPNG(VipsImage* image) {
    std::optional<Bytes> smallest;
    for (const VipsForeignPngFilter filter : {VIPS_FOREIGN_PNG_FILTER_NONE, VIPS_FOREIGN_PNG_FILTER_ALL}) {
        void* buffer = nullptr;
        std::size_t length = 0;
        if (vips_pngsave_buffer(image, &buffer, &length, "compression", 9, "filter", filter, nullptr) != 0 ||
            !buffer) {
            vips_error_clear();
            g_free(buffer);
            // One failed filter doesn't end the search; the other encoding may still succeed.
            continue;
        }
        Bytes encoded = takeBuffer(buffer, length);
        // On equal sizes the first result, with unfiltered rows, stays.
        if (!smallest || encoded.size() < smallest->size()) {
            smallest = std::move(encoded);
        }
    }
    return smallest;
}

// This deleter and the three after it pair each libheif object with its own release function, so
// the exceptions thrown in encodeHEIC leak nothing.
struct HeifEncoderFree {
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
struct HeifImageFree {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct HeifOptionsFree {
    void operator()(heif_encoding_options* o) const { heif_encoding_options_free(o); }
};
struct HeifHandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};

// Appends rather than assigns, so the output stays whole even if libheif delivers it in several
// pieces.
heif_error writeToVector(heif_context*, const void* data, size_t size, void* userdata) {
    auto* out = static_cast<Bytes*>(userdata);
    const auto* begin = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), begin, begin + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// Qualities are given on the JPEG encoder's 0...1 scale. x265 reaches the picture quality of a JPEG at a
// much lower libheif quality: matched by PSNR against libjpeg at 0.82, a smooth generated photo needs about
// 80 and a grainy one about 43. The middle of that range keeps "a re-encode at 0.82" meaning the same for
// both formats, so the size thresholds of the smart preset compare like with like: 0.82 -> 60.
int heifQuality(double quality) {
    // Shifting by 22 caps the result at 78 for quality 1.0, and anything up to 0.22 becomes 0. The
    // added 0.5 rounds to the nearest integer.
    const double jpegScale = std::clamp(quality, 0.0, 1.0) * 100.0;
    return static_cast<int>(std::clamp(jpegScale - 22.0, 0.0, 100.0) + 0.5);
}

// Encodes the picture as HEIC. When `release` is given it holds the picture, and is emptied once the pixels
// are in libheif's image: the encoder's own allocations (most of the job's peak) then never add up with a
// decoded copy.
Bytes encodeHEIC(VipsImage* source, std::optional<double> quality, std::int64_t orientation,
                 DecodedImage* release = nullptr) {
    const std::string finalize = "image: public.heic finalize";
    // 8-bit sRGB, 3 or 4 bands, interleaved.
    VipsImage* srgb = nullptr;
    // These steps only build a pipeline; the pixels are computed when the strips are prepared
    // below. Each holder keeps its stage alive until then.
    if (vips_colourspace(source, &srgb, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
        vips_error_clear();
        throw QuilloryError::encodingFailed(finalize);
    }
    VipsPtr srgbHolder(srgb);
    VipsImage* cast = nullptr;
    if (vips_cast_uchar(srgb, &cast, nullptr) != 0) {
        vips_error_clear();
        throw QuilloryError::encodingFailed(finalize);
    }
    VipsPtr castHolder(cast);
    const int width = cast->Xsize;
    const int height = cast->Ysize;
    // An alpha flag on a picture with fewer than four bands doesn't count, since four bands are
    // extracted when this is true.
    const bool alpha = vips_image_hasalpha(cast) && cast->Bands >= 4;
    VipsImage* banded = nullptr;
    if (vips_extract_band(cast, &banded, 0, "n", alpha ? 4 : 3, nullptr) != 0) {
        vips_error_clear();
        throw QuilloryError::encodingFailed(finalize);
    }
    VipsPtr bandedHolder(banded);
    // Copied out, because the blob belongs to the source picture, which may be freed before the
    // profile is attached.
    Bytes profile;
    if (vips_image_get_typeof(source, VIPS_META_ICC_NAME)) {
        const void* icc = nullptr;
        size_t iccLength = 0;
        if (vips_image_get_blob(source, VIPS_META_ICC_NAME, &icc, &iccLength) == 0 && iccLength > 0) {
            profile.assign(static_cast<const std::uint8_t*>(icc),
                           static_cast<const std::uint8_t*>(icc) + iccLength);
        }
    }

    heif_image* rawImage = nullptr;
    if (heif_image_create(width, height, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &rawImage)
            .code != heif_error_Ok) {
        throw QuilloryError::encodingFailed(finalize);
    }
    std::unique_ptr<heif_image, HeifImageFree> image(rawImage);
    if (heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8).code != heif_error_Ok) {
        throw QuilloryError::encodingFailed(finalize);
    }
    // A plane row may be longer than the pixels in it, so each row is placed by the stride but
    // only its pixel bytes are copied.
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    // The rows go from libvips into the plane a strip at a time, with no whole-picture copy in between.
    {
        // The region holds on to the pipeline, so this block must end before the picture can be
        // freed.
        std::unique_ptr<VipsRegion, VipsRegionUnref> region(vips_region_new(banded));
        const std::size_t rowBytes = static_cast<std::size_t>(width) * (alpha ? 4 : 3);
        constexpr int kStripRows = 64;
        for (int top = 0; top < height; top += kStripRows) {
            // The last strip is cut to what is left: a height of 100 gives strips of 64 and 36
            // rows.
            VipsRect strip{0, top, width, std::min(kStripRows, height - top)};
            // The pixels are computed here, so failures in the earlier conversion steps can first
            // show up at this call.
            if (!region || vips_region_prepare(region.get(), &strip) != 0) {
                vips_error_clear();
                throw QuilloryError::encodingFailed(finalize);
            }
            for (int y = strip.top; y < strip.top + strip.height; ++y) {
                std::memcpy(plane + static_cast<std::size_t>(y) * stride,
                            VIPS_REGION_ADDR(region.get(), 0, y), rowBytes);
            }
        }
    }
    // The pipeline stages hold references to the source. They have to go first, or emptying the
    // caller's picture would not free its memory. Nothing after this point may touch the source.
    bandedHolder.reset();
    castHolder.reset();
    srgbHolder.reset();
    if (release != nullptr) {
        *release = DecodedImage();
    }
    if (!profile.empty()) {
        heif_image_set_raw_color_profile(image.get(), "prof", profile.data(), profile.size());
    }

    std::unique_ptr<heif_context, HeifContextFree> context(heif_context_alloc());
    heif_encoder* rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code !=
            heif_error_Ok ||
        !rawEncoder) {
        // Reached when libheif has no HEVC encoder available at run time; the message differs from
        // that of a failed encode.
        throw QuilloryError::encodingFailed("image: no public.heic encoder");
    }
    std::unique_ptr<heif_encoder, HeifEncoderFree> encoder(rawEncoder);
    // Without a quality the encoder's default applies.
    if (quality) {
        heif_encoder_set_lossy_quality(encoder.get(), heifQuality(*quality));
    }
    std::unique_ptr<heif_encoding_options, HeifOptionsFree> options(heif_encoding_options_alloc());
    // The orientation is recorded in the file and the pixels are not turned. Values outside 1...8
    // are pulled to the nearest end before the cast.
    options->image_orientation = static_cast<heif_orientation>(std::clamp<std::int64_t>(orientation, 1, 8));
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &rawHandle)
            .code != heif_error_Ok) {
        throw QuilloryError::encodingFailed(finalize);
    }
    std::unique_ptr<heif_image_handle, HeifHandleFree> handle(rawHandle);
    Bytes out;
    heif_writer writer{};
    // Version 1 of the writer interface has the write callback as its only function.
    writer.writer_api_version = 1;
    writer.write = writeToVector;
    if (heif_context_write(context.get(), &writer, &out).code != heif_error_Ok) {
        throw QuilloryError::encodingFailed(finalize);
    }
    return out;
}

} // namespace

// Takes over the caller's reference; it must not be released elsewhere.
DecodedImage::DecodedImage(_VipsImage* image) : image_(image) {}
DecodedImage::~DecodedImage() = default;
// Drops one reference instead of freeing outright, since libvips may still share the image.
void DecodedImage::Unref::operator()(_VipsImage* image) const {
    g_object_unref(image);
}
// An emptied or moved-from picture reports 0, here and in the two methods below, so they can be
// called on it.
std::int64_t DecodedImage::width() const {
    return image_ ? image_->Xsize : 0;
}
std::int64_t DecodedImage::height() const {
    return image_ ? image_->Ysize : 0;
}
int DecodedImage::bands() const {
    return image_ ? image_->Bands : 0;
}

// Goes by content and ignores the file name. Each test checks the length first, so short or empty
// input falls through to an empty identifier.
std::string sniffTypeIdentifier(std::span<const std::uint8_t> head) {
    if (head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        return "public.jpeg";
    }
    if (hasPrefix(head, 0, "\x89PNG\r\n\x1a\n")) {
        return "public.png";
    }
    if (hasPrefix(head, 0, "GIF87a") || hasPrefix(head, 0, "GIF89a")) {
        return "com.compuserve.gif";
    }
    // Bytes 4 to 7 between the two marks hold the RIFF size and are not compared.
    if (hasPrefix(head, 0, "RIFF") && hasPrefix(head, 8, "WEBP")) {
        return "org.webmproject.webp";
    }
    // The lengths are explicit because a zero byte would end the literal early. The two byte
    // orders each come in a classic and a BigTIFF form.
    if (hasPrefix(head, 0, std::string_view("II*\0", 4)) ||
        hasPrefix(head, 0, std::string_view("MM\0*", 4)) ||
        hasPrefix(head, 0, std::string_view("II+\0", 4)) ||
        hasPrefix(head, 0, std::string_view("MM\0+", 4))) {
        return "public.tiff";
    }
    // Two letters are a weak mark, so the 14 bytes of a BMP file header must at least be there.
    if (hasPrefix(head, 0, "BM") && head.size() >= 14) {
        return "com.microsoft.bmp";
    }
    if (hasPrefix(head, 4, "ftyp")) {
        return heifIdentifier(head);
    }
    return {};
}

ImageSourceInfo readSourceInfo(const std::filesystem::path& url) {
    ensureVipsStarted();
    const auto failure = [&] { return QuilloryError::imageDecodingFailed(lastComponent(url)); };
    const std::optional<Bytes> file = readFileBytes(url);
    if (!file || file->empty()) {
        throw failure();
    }
    ImageSourceInfo info;
    info.url = url;
    // The first 256 bytes are enough for each signature; compatible HEIF brands beyond them are
    // not seen.
    info.typeIdentifier =
        sniffTypeIdentifier(std::span(*file).first(std::min<std::size_t>(file->size(), 256)));
    if (info.typeIdentifier.empty()) {
        throw failure();
    }
    if (const auto mime = ContentType::mimeTypeForIdentifier(info.typeIdentifier)) {
        info.type = ContentType::forMimeType(*mime);
    }
    // Opened leniently, as only header facts are wanted here; decodeImage applies the strict
    // checks.
    const VipsPtr image = loadFromBuffer(*file, false);
    if (!image) {
        throw failure();
    }
    info.width = image->Xsize;
    info.height = image->Ysize;
    info.frameCount = std::max(1, vips_image_get_n_pages(image.get()));
    if (info.typeIdentifier == "public.png") {
        // The container scan may count more PNG images than libvips reports, so the larger number
        // wins.
        info.frameCount = std::max(info.frameCount, ContainerScan::pngImageCount(*file));
    }
    info.primaryIndex = 0;
    if (isHEIFIdentifier(info.typeIdentifier)) {
        info.primaryIndex = heifPrimaryIndex(*file);
    }
    if (info.width <= 0 || info.height <= 0) {
        throw failure();
    }
    info.properties = readImageProperties(*file, info.typeIdentifier);
    // libheif applies irot/imir itself; the pixels it gives are already upright.
    const bool heif = info.typeIdentifier == "public.heic" || info.typeIdentifier == "public.heif" ||
                      info.typeIdentifier == "public.avif";
    // An orientation outside 1...8 counts as upright. When the properties hold none, libvips is
    // asked instead, and its value is used only if it is in range.
    if (!heif && info.properties.orientation) {
        const int orientation = *info.properties.orientation;
        info.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    } else if (!heif) {
        int orientation = 1;
        if (vips_image_get_typeof(image.get(), VIPS_META_ORIENTATION) &&
            vips_image_get_int(image.get(), VIPS_META_ORIENTATION, &orientation) == 0 && orientation >= 1 &&
            orientation <= 8) {
            info.orientation = orientation;
        }
    }
    return info;
}

DecodedImage decodeImage(const ImageSourceInfo& info, std::int64_t maxPixelSize, bool fullImage,
                         bool applyTransform) {
    ensureVipsStarted();
    const auto failure = [&] {
        return QuilloryError::imageDecodingFailed(lastComponent(info.url), "decode");
    };
    // Every decode reads every stored pixel, so the budget holds for thumbnails too.
    requirePixelBudget(info.width, info.height, lastComponent(info.url));
    // The file is read again, so it may differ from the one described by info. That is why the
    // full decode checks the pixel budget once more on the size actually found.
    const std::optional<Bytes> file = readFileBytes(info.url);
    if (!file || file->empty()) {
        throw failure();
    }
    // A cut-off JPEG or PNG decodes with grey or missing rows, and libvips may report the read error only
    // after the last rows are out, too late to fail the decode; walking the structure to its end marker sees
    // it first.
    if ((info.typeIdentifier == "public.jpeg" && !ContainerScan::jpegIsComplete(*file)) ||
        (info.typeIdentifier == "public.png" && !ContainerScan::pngIsComplete(*file))) {
        throw failure();
    }
    const std::int64_t longSide = std::max(info.width, info.height);
    const bool transform = applyTransform && info.orientation != 1;
    VipsPtr decoded;
    // A plain load serves when the whole picture is wanted, or when the limit doesn't shrink it
    // and no turn is needed. A 4000 x 3000 picture with limit 4000 is loaded directly when
    // upright, but goes through the thumbnail path when it must be turned.
    if (fullImage || (maxPixelSize >= longSide && !transform)) {
        VipsPtr stored = loadFromBuffer(*file, true);
        if (!stored) {
            throw failure();
        }
        if (!fitsPixelBudget(stored->Xsize, stored->Ysize)) {
            throw failure();
        }
        // A failed turn gives null, which is caught after the branches.
        decoded = transform ? oriented(stored.get(), info.orientation) : std::move(stored);
    } else {
        // Zero or negative limits become 1, and a limit above the long side is reduced to it.
        const int bound =
            static_cast<int>(std::clamp<std::int64_t>(std::min(maxPixelSize, longSide), 1, kMaxImageEdge));
        VipsImage* thumbnail = nullptr;
        // The same bound for width and height limits the long side, and the size option forbids
        // enlarging. Turning is on by default in libvips, so it is switched off when the caller
        // wants the stored direction.
        if (vips_thumbnail_buffer(const_cast<std::uint8_t*>(file->data()), file->size(), &thumbnail, bound,
                                  "height", bound, "size", VIPS_SIZE_DOWN, "no_rotate",
                                  applyTransform ? FALSE : TRUE, "fail_on", VIPS_FAIL_ON_ERROR,
                                  nullptr) != 0) {
            vips_error_clear();
            throw failure();
        }
        decoded = VipsPtr(thumbnail);
    }
    if (!decoded) {
        throw failure();
    }
    // Render now, while the file bytes are alive; errors of a damaged file surface here.
    VipsImage* memory = vips_image_copy_memory(decoded.get());
    if (!memory) {
        vips_error_clear();
        throw failure();
    }
    // The rendered copy no longer depends on the file bytes or the pipeline, both of which are
    // freed on return.
    return DecodedImage(memory);
}

// Consumes the picture. For HEIC it is passed along to be emptied as soon as its pixels are
// copied, which lowers the memory peak; other types take the const overload and free it
// afterwards.
Bytes encode(DecodedImage&& image, const std::string& typeIdentifier, std::optional<double> quality,
             std::int64_t orientation) {
    if (typeIdentifier == "public.heic" && destinationSupports(typeIdentifier) && image.vipsImage()) {
        ensureVipsStarted();
        return encodeHEIC(image.vipsImage(), quality, orientation, &image);
    }
    const DecodedImage consumed = std::move(image);
    // The argument is a const lvalue, so this picks the overload below and doesn't call itself.
    return encode(consumed, typeIdentifier, quality, orientation);
}

Bytes encode(const DecodedImage& image, const std::string& typeIdentifier, std::optional<double> quality,
             std::int64_t orientation) {
    ensureVipsStarted();
    if (!destinationSupports(typeIdentifier) || !image.vipsImage()) {
        throw QuilloryError::encodingFailed("image: no " + typeIdentifier + " encoder");
    }
    const std::string finalize = "image: " + typeIdentifier + " finalize";
    if (typeIdentifier == "public.heic") {
        // The caller keeps this picture, so nothing is handed over for early release.
        return encodeHEIC(image.vipsImage(), quality, orientation);
    }
    const VipsPtr clean = withoutMetadata(image.vipsImage());
    if (!clean) {
        throw QuilloryError::encodingFailed(finalize);
    }
    if (typeIdentifier == "public.png") {
        const std::optional<Bytes> png = smallestPNG(clean.get());
        if (!png) {
            throw QuilloryError::encodingFailed(finalize);
        }
        try {
            // The orientation is added to the finished bytes, since the metadata was stripped
            // before saving. A failure there is reported as an encoding failure, like those of the
            // codec.
            return ContainerScan::insertPNGOrientation(*png, orientation);
        } catch (const QuilloryError&) {
            throw QuilloryError::encodingFailed(finalize);
        }
    }
    void* buffer = nullptr;
    std::size_t length = 0;
    // Quality 0.82 becomes 82, and an absent one 75. Zero is raised to 1 in the call, the lowest
    // value libvips accepts.
    const int q = quality ? static_cast<int>(std::clamp(*quality, 0.0, 1.0) * 100.0 + 0.5) : 75;
    // libvips writes an EXIF block of its own unless stripping; the profile goes back in with our writer.
    if (vips_jpegsave_buffer(clean.get(), &buffer, &length, "Q", std::max(1, q), "optimize_coding", TRUE,
                             "strip", TRUE, nullptr) != 0 ||
        !buffer) {
        vips_error_clear();
        g_free(buffer);
        throw QuilloryError::encodingFailed(finalize);
    }
    const Bytes encoded = takeBuffer(buffer, length);
    std::span<const std::uint8_t> icc;
    const void* iccData = nullptr;
    size_t iccLength = 0;
    if (vips_image_get_typeof(clean.get(), VIPS_META_ICC_NAME) &&
        vips_image_get_blob(clean.get(), VIPS_META_ICC_NAME, &iccData, &iccLength) == 0) {
        // The span points into the cleaned image, which stays alive until the function returns.
        icc = std::span(static_cast<const std::uint8_t*>(iccData), iccLength);
    }
    try {
        return ContainerScan::insertJPEGOrientation(encoded, orientation, icc);
    } catch (const QuilloryError&) {
        throw QuilloryError::encodingFailed(finalize);
    }
}

// Fewer types can be written than recognised: GIF, WebP, TIFF, BMP and AVIF are refused. HEIC
// depends on whether libheif finds an HEVC encoder at run time, so the answer can differ between
// machines.
bool destinationSupports(const std::string& typeIdentifier) {
    if (typeIdentifier == "public.jpeg" || typeIdentifier == "public.png") {
        return true;
    }
    if (typeIdentifier == "public.heic") {
        return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
    }
    return false;
}

} // namespace quillory::ImageCodec

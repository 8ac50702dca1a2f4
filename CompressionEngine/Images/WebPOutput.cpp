// SPDX-License-Identifier: GPL-3.0-or-later
#include "Images/WebPOutput.h"

#include "PixelBudget.h"
#include "QuilloryError.h"
#include "VipsRuntime.h"

#include <vips/vips.h>
#include <webp/encode.h>

#include <cstring>
#include <memory>
#include <unordered_set>

namespace quillory {
namespace {

using VipsHandle = VipsImageHandle;

// Runs one vips operation that makes a new image from `in`; a failure is the given stage.
template <class Operation>
VipsHandle step(VipsImage* in, const char* stage, Operation&& operation) {
    // The operation returns nonzero on failure and otherwise leaves a new reference in `out`,
    // which the returned handle owns. The input is not consumed: libvips keeps its own reference
    // to it, so callers may overwrite `current` with the result.
    VipsImage* out = nullptr;
    if (operation(in, &out) != 0 || out == nullptr) {
        // libvips collects messages in a shared error buffer; left there, this one would turn up
        // in a later, unrelated failure.
        vips_error_clear();
        throw QuilloryError::encodingFailed(stage);
    }
    return VipsHandle(out);
}

// libwebp allocates the encoded file itself, so it has to go back through WebPFree, also when an
// exception leaves encodeWebP.
struct WebPBuffer {
    std::uint8_t* data = nullptr;
    ~WebPBuffer() {
        if (data != nullptr) {
            WebPFree(data);
        }
    }
};

} // namespace

// Each conversion only extends a lazy libvips pipeline; pixels are computed in the final write. A
// one-band grey image, for example, becomes three sRGB bands, then gains an opaque alpha band, and
// ends as four bytes a pixel.
RGBAPixels rgbaPixels(VipsImage* image) {
    ensureVipsStarted();
    if (image == nullptr || vips_image_get_width(image) <= 0 || vips_image_get_height(image) <= 0) {
        throw QuilloryError::encodingFailed("rgba: empty image");
    }
    // Checked before the output buffer is allocated. A picture over the budget reports the same
    // error as an empty one.
    if (!fitsPixelBudget(vips_image_get_width(image), vips_image_get_height(image))) {
        throw QuilloryError::encodingFailed("rgba: empty image");
    }
    // The handle releases one reference when it is reset or destroyed, so it gets its own and the
    // caller's stays intact.
    g_object_ref(image);
    VipsHandle current(image);
    // Colours: an embedded profile (wide gamut, CMYK) is converted through colour management; without one,
    // the interpretation decides.
    if (vips_image_get_typeof(current.get(), VIPS_META_ICC_NAME) != 0) {
        VipsImage* converted = nullptr;
        if (vips_icc_transform(current.get(), &converted, "srgb", "embedded", TRUE, "depth", 8, nullptr) == 0) {
            current.reset(converted);
        } else {
            vips_error_clear(); // a broken profile: fall back to the interpretation
        }
    }
    // 16-bit RGB has to pass through here: the colour conversion scales its range to 8 bits,
    // whereas the cast below would clip every value above 255.
    if (vips_image_guess_interpretation(current.get()) != VIPS_INTERPRETATION_sRGB ||
        vips_image_get_format(current.get()) != VIPS_FORMAT_UCHAR) {
        current = step(current.get(), "rgba: context", [](VipsImage* in, VipsImage** out) {
            return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
        });
    }
    if (vips_image_get_format(current.get()) != VIPS_FORMAT_UCHAR) {
        current = step(current.get(), "rgba: context",
                       [](VipsImage* in, VipsImage** out) { return vips_cast_uchar(in, out, nullptr); });
    }
    const int bands = vips_image_get_bands(current.get());
    if (bands == 3) {
        // Without alpha the picture is opaque, so the added fourth band is 255 throughout.
        current = step(current.get(), "rgba: context",
                       [](VipsImage* in, VipsImage** out) { return vips_bandjoin_const1(in, out, 255.0, nullptr); });
    } else if (bands > 4) {
        current = step(current.get(), "rgba: context", [](VipsImage* in, VipsImage** out) {
            // Bands 0 to 3 stay, the fourth serving as alpha; further bands are dropped.
            return vips_extract_band(in, out, 0, "n", 4, nullptr);
        });
    } else if (bands != 4) {
        throw QuilloryError::encodingFailed("rgba: context");
    }

    // Rendered straight into the buffer that is returned: a copy through a libvips allocation would have
    // both alive at once.
    RGBAPixels result;
    result.width = vips_image_get_width(current.get());
    result.height = vips_image_get_height(current.get());
    // The fields are 64-bit, so the product is too: 30000 x 30000 x 4 is 3,600,000,000, more than
    // a 32-bit int holds.
    result.bytes.resize(std::size_t(result.width * result.height * 4));
    // This image wraps the vector's memory without copying it, so `bytes` must not be resized
    // while `target` is in use.
    VipsHandle target(vips_image_new_from_memory(result.bytes.data(), result.bytes.size(), int(result.width),
                                                 int(result.height), 4, VIPS_FORMAT_UCHAR));
    if (!target || vips_image_write(current.get(), target.get()) != 0) {
        vips_error_clear();
        throw QuilloryError::encodingFailed("rgba: context");
    }
    return result;
}

// Pixels are compared as whole 32-bit values, and byte order is irrelevant because only equality
// counts. With limit 2, the pixels A B A C give set sizes 1, 2, 2, 3, and C returns false. An
// empty buffer returns true.
bool hasAtMostDistinctColors(std::int64_t limit, std::span<const std::uint8_t> pixels) {
    std::unordered_set<std::uint32_t> seen;
    // The set never holds more than limit + 1 values, so this avoids rehashing.
    seen.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, limit) + 1));
    for (std::size_t offset = 0; offset + 4 <= pixels.size(); offset += 4) {
        std::uint32_t value = 0;
        std::memcpy(&value, pixels.data() + offset, 4);
        if (seen.insert(value).second && std::int64_t(seen.size()) > limit) {
            return false;
        }
    }
    return true;
}

// The pixels come by value: a caller has to move them in, or its own copy stays alive and the
// memory is not saved.
std::vector<std::uint8_t> encodeLossyWebPReleasing(RGBAPixels pixels, float quality) {
    if (pixels.width > kLargestWebPSide || pixels.height > kLargestWebPSide) {
        throw QuilloryError::encodingFailed("webp: dimension over " + std::to_string(kLargestWebPSide));
    }
    // The import reads width x height x 4 bytes unchecked, so a shorter buffer has to be refused
    // here.
    if (pixels.width <= 0 || pixels.height <= 0 ||
        pixels.bytes.size() < std::size_t(pixels.width * pixels.height * 4)) {
        throw QuilloryError::encodingFailed("webp: encoder returned no data");
    }
    // The settings of libwebp's one-call lossy encoder, so the file is the one encodeWebP makes.
    WebPConfig config;
    WebPPicture picture;
    // The preset call also validates the settings, so a quality outside 0 to 100 fails here.
    if (WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, quality) == 0 || WebPPictureInit(&picture) == 0) {
        throw QuilloryError::encodingFailed("webp: encoder returned no data");
    }
    // Created only after WebPPictureInit has succeeded, because WebPPictureFree must see an
    // initialised picture.
    std::unique_ptr<WebPPicture, void (*)(WebPPicture*)> pictureHolder(&picture, WebPPictureFree);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    std::unique_ptr<WebPMemoryWriter, void (*)(WebPMemoryWriter*)> writerHolder(&writer,
                                                                                WebPMemoryWriterClear);
    // Selects YUV planes rather than ARGB for the import below, which is what the lossy encoder
    // works on.
    picture.use_argb = 0;
    picture.width = static_cast<int>(pixels.width);
    picture.height = static_cast<int>(pixels.height);
    picture.writer = WebPMemoryWrite;
    // WebPMemoryWrite finds its destination through this pointer, so `writer` has to outlive the
    // encoding.
    picture.custom_ptr = &writer;
    if (WebPPictureImportRGBA(&picture, pixels.bytes.data(), picture.width * 4) == 0) {
        throw QuilloryError::encodingFailed("webp: encoder returned no data");
    }
    // The picture now holds its own YUV and alpha planes, 2.5 bytes a pixel against the 4 given.
    std::vector<std::uint8_t>().swap(pixels.bytes);
    if (WebPEncode(&config, &picture) == 0 || writer.size == 0) {
        throw QuilloryError::encodingFailed("webp: encoder returned no data");
    }
    // Copied out before `writerHolder` frees the writer's memory on return.
    return std::vector<std::uint8_t>(writer.mem, writer.mem + writer.size);
}

std::vector<std::uint8_t> encodeWebP(std::int64_t width, std::int64_t height, std::span<const std::uint8_t> rgba,
                                     bool lossless, float quality) {
    if (width > kLargestWebPSide || height > kLargestWebPSide) {
        throw QuilloryError::encodingFailed("webp: dimension over " + std::to_string(kLargestWebPSide));
    }
    if (width <= 0 || height <= 0 || rgba.size() < std::size_t(width * height * 4)) {
        throw QuilloryError::encodingFailed("webp: encoder returned no data");
    }
    WebPBuffer output;
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    // Both sides are now within 1 to 16383, so the casts are exact and the row stride is at most
    // 65532. The lossless encoder takes no quality, so that argument is ignored there.
    const std::size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &output.data)
                                      : WebPEncodeRGBA(rgba.data(), w, h, w * 4, quality, &output.data);
    if (size == 0 || output.data == nullptr) {
        throw QuilloryError::encodingFailed("webp: encoder returned no data");
    }
    return std::vector<std::uint8_t>(output.data, output.data + size);
}

} // namespace quillory

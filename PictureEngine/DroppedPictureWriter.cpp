// SPDX-License-Identifier: GPL-3.0-or-later
#include "DroppedPictureWriter.h"

#include "Cancellation.h"
#include "ExclusiveOutputWriter.h"
#include "PixelBudget.h"
#include "QuilloryError.h"
#include "VipsRuntime.h"

#include <span>

namespace quillory::DroppedPictureWriter {
namespace {

// The declared type's own loader: never vips_image_new_from_buffer, which picks a loader by the bytes.
VipsImage* load(const DroppedPicture& picture, VipsAccess access) {
    const void* data = picture.bytes.data();
    const size_t size = picture.bytes.size();
    VipsImage* out = nullptr;
    int status = -1;
    switch (picture.type) {
    case DroppedPictureType::png:
        status = vips_pngload_buffer(const_cast<void*>(data), size, &out, "access", access, "fail_on",
                                     VIPS_FAIL_ON_ERROR, nullptr);
        break;
    case DroppedPictureType::jpeg:
        status = vips_jpegload_buffer(const_cast<void*>(data), size, &out, "access", access, "fail_on",
                                      VIPS_FAIL_ON_ERROR, nullptr);
        break;
    case DroppedPictureType::tiff:
        status = vips_tiffload_buffer(const_cast<void*>(data), size, &out, "access", access, "fail_on",
                                      VIPS_FAIL_ON_ERROR, nullptr);
        break;
    case DroppedPictureType::rgba:
        if (picture.width > 0 && picture.height > 0 &&
            size == static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4) {
            out = vips_image_new_from_memory(data, size, picture.width, picture.height, 4, VIPS_FORMAT_UCHAR);
            if (out != nullptr) {
                out->Type = VIPS_INTERPRETATION_sRGB;
                status = 0;
            }
        }
        break;
    }
    if (status != 0) {
        if (out != nullptr) {
            g_object_unref(out);
        }
        vips_error_clear();
        return nullptr;
    }
    return out;
}

int orientationOf(VipsImage* image) {
    int orientation = 1;
    if (vips_image_get_typeof(image, VIPS_META_ORIENTATION) != 0 &&
        vips_image_get_int(image, VIPS_META_ORIENTATION, &orientation) == 0) {
        return orientation;
    }
    return 1;
}

std::vector<std::uint8_t> encodedPNG(const DroppedPicture& picture, const std::string& name,
                                     const std::stop_token& stop) {
    ensureVipsStarted();
    const auto failed = [&name] {
        vips_error_clear();
        return QuilloryError::imageDecodingFailed(name, "dropped picture");
    };
    VipsImageHandle header(load(picture, VIPS_ACCESS_RANDOM));
    if (!header ||
        !fitsPixelBudget(vips_image_get_width(header.get()), vips_image_get_height(header.get()))) {
        throw failed();
    }
    checkCancellation(stop);
    VipsImageHandle image;
    if (orientationOf(header.get()) != 1) {
        VipsImage* turned = nullptr;
        if (vips_autorot(header.get(), &turned, nullptr) != 0) {
            throw failed();
        }
        image.reset(turned);
    } else {
        header.reset();
        image.reset(load(picture, VIPS_ACCESS_SEQUENTIAL));
        if (!image) {
            throw failed();
        }
    }
    const VipsInterpretation space = vips_image_guess_interpretation(image.get());
    if (space != VIPS_INTERPRETATION_sRGB && space != VIPS_INTERPRETATION_B_W &&
        space != VIPS_INTERPRETATION_RGB16 && space != VIPS_INTERPRETATION_GREY16) {
        VipsImage* converted = nullptr;
        if (vips_colourspace(image.get(), &converted, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
            throw failed();
        }
        image.reset(converted);
    }
    void* data = nullptr;
    size_t length = 0;
    const int status = vips_pngsave_buffer(image.get(), &data, &length, nullptr);
    VipsBuffer owned(data);
    // A picture that turns out broken only while its pixels are read fails here.
    if (status != 0 || data == nullptr || length == 0) {
        throw failed();
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + length);
}

} // namespace

std::filesystem::path save(const DroppedPicture& picture, const std::filesystem::path& outputDirectory,
                           const std::string& stem, const std::stop_token& stop) {
    checkCancellation(stop);
    const std::vector<std::uint8_t> png = encodedPNG(picture, stem + ".png", stop);
    checkCancellation(stop);
    return ExclusiveOutputWriter::write(std::span<const std::uint8_t>(png), outputDirectory, stem, "png",
                                        stop);
}

} // namespace quillory::DroppedPictureWriter

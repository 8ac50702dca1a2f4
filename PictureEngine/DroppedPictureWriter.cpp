// SPDX-License-Identifier: GPL-3.0-or-later
#include "DroppedPictureWriter.h"

#include "Cancellation.h"
#include "ExclusiveOutputWriter.h"
#include "PixelBudget.h"
#include "QuilloryError.h"
#include "VipsRuntime.h"

#include <algorithm>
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

// The type the bytes are, by their signature, among the three that drops are read in; the declared type when
// they carry none of the three signatures (its decoder then refuses them). Sources mislabel: PNG data offered
// as image/jpeg are still PNG data, and are read by the PNG decoder and no other.
DroppedPictureType sniffedType(const DroppedPicture& picture) {
    const auto& b = picture.bytes;
    const auto startsWith = [&b](std::initializer_list<std::uint8_t> signature) {
        return b.size() >= signature.size() && std::equal(signature.begin(), signature.end(), b.begin());
    };
    if (picture.type == DroppedPictureType::rgba) {
        return picture.type;
    }
    if (startsWith({0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a})) {
        return DroppedPictureType::png;
    }
    if (startsWith({0xff, 0xd8, 0xff})) {
        return DroppedPictureType::jpeg;
    }
    if (startsWith({'I', 'I', 42, 0}) || startsWith({'M', 'M', 0, 42})) {
        return DroppedPictureType::tiff;
    }
    return picture.type;
}

const char* extensionOf(DroppedPictureType type) {
    switch (type) {
    case DroppedPictureType::jpeg:
        return "jpg";
    case DroppedPictureType::tiff:
        return "tif";
    case DroppedPictureType::png:
    case DroppedPictureType::rgba:
        break;
    }
    return "png";
}

// Reads every pixel of encoded data once, streaming, so that data that are broken past their header are
// refused before they are kept as they came.
void checkDecodes(const DroppedPicture& picture, const std::string& name, const std::stop_token& stop) {
    ensureVipsStarted();
    VipsImageHandle image(load(picture, VIPS_ACCESS_SEQUENTIAL));
    if (!image || !fitsPixelBudget(vips_image_get_width(image.get()), vips_image_get_height(image.get()))) {
        vips_error_clear();
        throw QuilloryError::imageDecodingFailed(name, "dropped picture");
    }
    checkCancellation(stop);
    double average = 0;
    if (vips_avg(image.get(), &average, nullptr) != 0) {
        vips_error_clear();
        throw QuilloryError::imageDecodingFailed(name, "dropped picture");
    }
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

std::filesystem::path save(const DroppedPicture& dropped, const std::filesystem::path& outputDirectory,
                           const std::string& stem, const std::stop_token& stop) {
    checkCancellation(stop);
    DroppedPicture picture{sniffedType(dropped), dropped.bytes, dropped.width, dropped.height};
    if (picture.type != DroppedPictureType::rgba) {
        // Kept as dropped: what the user compresses or compares against is the picture they dropped, not a
        // PNG made of it several times its size.
        const char* extension = extensionOf(picture.type);
        checkDecodes(picture, stem + "." + extension, stop);
        checkCancellation(stop);
        return ExclusiveOutputWriter::write(std::span<const std::uint8_t>(picture.bytes), outputDirectory,
                                            stem, extension, stop);
    }
    const std::vector<std::uint8_t> png = encodedPNG(picture, stem + ".png", stop);
    checkCancellation(stop);
    return ExclusiveOutputWriter::write(std::span<const std::uint8_t>(png), outputDirectory, stem, "png",
                                        stop);
}

} // namespace quillory::DroppedPictureWriter

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageData.h"

#include "ContentType.h"
#include "PixelBudget.h"
#include "VipsRuntime.h"

#include <QBuffer>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <functional>

namespace quillory::ImageData {
namespace {

using Opener = std::function<VipsImage*(VipsAccess)>;

// Looks at the name only, in any letter case, so "A.PNG" passes. pngDataForFile still checks the
// bytes before it trusts the name.
bool isPNGName(const std::filesystem::path& path) {
    QString extension = QString::fromStdString(path.extension().string()).toLower();
    return extension == QLatin1String(".png");
}

// EXIF-style orientation, where 1 means upright. A picture without the tag, or whose tag can't be
// read as an integer, counts as upright, so openForEncoding leaves it unturned.
int orientationOf(VipsImage* image) {
    int orientation = 1;
    if (vips_image_get_typeof(image, VIPS_META_ORIENTATION) != 0 &&
        vips_image_get_int(image, VIPS_META_ORIENTATION, &orientation) == 0) {
        return orientation;
    }
    return 1;
}

// Opens the picture for one full pass: sequential when it needs no turning (pixels stream through the
// encoder), random access otherwise, since turning needs the whole picture. The header alone decides
// whether the picture fits the cap.
VipsImageHandle openForEncoding(const Opener& open, std::int64_t maxPixels) {
    ensureVipsStarted();
    // Opening reads the header, while pixels are decoded on demand, so an oversized picture is
    // turned away here at little cost. A caller's limit can lower kMaxDecodePixels but not raise
    // it.
    VipsImageHandle header(open(VIPS_ACCESS_RANDOM));
    if (!header || !fitsPixelBudget(vips_image_get_width(header.get()), vips_image_get_height(header.get()),
                                    std::min(maxPixels, kMaxDecodePixels))) {
        vips_error_clear();
        return {};
    }
    VipsImageHandle image;
    if (orientationOf(header.get()) != 1) {
        VipsImage* turned = nullptr;
        // The turned image keeps its own reference to its source, so the header handle may go out
        // of scope when this function returns.
        if (vips_autorot(header.get(), &turned, nullptr) != 0) {
            vips_error_clear();
            return {};
        }
        image.reset(turned);
    } else {
        header.reset();
        // The access mode is fixed when a picture is opened, so streaming needs a second open;
        // this is why callers pass an Opener and not an open image.
        image.reset(open(VIPS_ACCESS_SEQUENTIAL));
        if (!image) {
            vips_error_clear();
            return {};
        }
    }
    // CMYK, Lab and other spaces become sRGB; grey, RGB and their 16-bit forms are kept as they are.
    const VipsInterpretation space = vips_image_guess_interpretation(image.get());
    if (space != VIPS_INTERPRETATION_sRGB && space != VIPS_INTERPRETATION_B_W &&
        space != VIPS_INTERPRETATION_RGB16 && space != VIPS_INTERPRETATION_GREY16) {
        VipsImage* converted = nullptr;
        if (vips_colourspace(image.get(), &converted, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
            vips_error_clear();
            return {};
        }
        // The converted image holds a reference to the one it reads from, so dropping ours here
        // doesn't cut the pipeline.
        image.reset(converted);
    }
    return image;
}

// Common end of both encoders. libvips works lazily, so damaged pixel data often shows up only
// while saving, as a non-zero status here, and becomes an empty result.
QByteArray takeBuffer(int status, void* data, size_t length) {
    // Takes ownership before the checks, so the buffer is released on the failure path too.
    VipsBuffer owned(data);
    if (status != 0 || data == nullptr || length == 0) {
        vips_error_clear();
        return {};
    }
    // Makes a deep copy, which stays valid after the libvips buffer is released.
    return QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(length));
}

QByteArray encodePNG(VipsImage* image) {
    void* data = nullptr;
    size_t length = 0;
    const int status = vips_pngsave_buffer(image, &data, &length, nullptr);
    return takeBuffer(status, data, length);
}

QByteArray encodeTIFF(VipsImage* image) {
    void* data = nullptr;
    size_t length = 0;
    const int status = vips_tiffsave_buffer(image, &data, &length, "compression",
                                            VIPS_FOREIGN_TIFF_COMPRESSION_LZW, nullptr);
    return takeBuffer(status, data, length);
}

Opener fileOpener(const std::filesystem::path& path) {
    // Captures the path as a string by value, because the opener outlives this call and may run
    // twice.
    return [file = path.string()](VipsAccess access) {
        return vips_image_new_from_file(file.c_str(), "access", access, "fail_on", VIPS_FAIL_ON_ERROR,
                                        nullptr);
    };
}

QByteArray readSmallFile(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    // The limit is inclusive: a file of exactly 268,435,456 bytes is still read. An empty result
    // fails the signature check in pngDataForFile, which then tries decoding instead.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPassThroughBytes) {
        return {};
    }
    return file.readAll();
}

} // namespace

bool hasPNGSignature(const QByteArray& bytes) {
    // Eight signature bytes, the big-endian chunk length 13 and the chunk type, 16 bytes in all;
    // shorter input is refused before the comparison.
    static constexpr unsigned char kHead[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                              0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    return bytes.size() >= static_cast<qsizetype>(sizeof kHead) &&
           std::memcmp(bytes.constData(), kHead, sizeof kHead) == 0;
}

bool isImageFileName(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    // "photo" has an empty extension and "photo." has just the dot; neither leaves anything to
    // look up.
    if (extension.size() < 2) {
        return false;
    }
    const auto type = ContentType::forExtension(std::string_view(extension).substr(1));
    return type && type->isImage();
}

QByteArray pngDataForFile(const std::filesystem::path& path, std::int64_t maxPixels) {
    if (isPNGName(path)) {
        QByteArray bytes = readSmallFile(path);
        // A JPEG renamed to ".png" fails here and is decoded and re-encoded below, so the receiver
        // still gets real PNG data.
        if (hasPNGSignature(bytes)) {
            return bytes;
        }
    }
    const VipsImageHandle image = openForEncoding(fileOpener(path), maxPixels);
    return image ? encodePNG(image.get()) : QByteArray();
}

QByteArray tiffDataForFile(const std::filesystem::path& path, std::int64_t maxPixels) {
    const VipsImageHandle image = openForEncoding(fileOpener(path), maxPixels);
    return image ? encodeTIFF(image.get()) : QByteArray();
}

QByteArray pngDataFromEncoded(const QByteArray& encoded, std::int64_t maxPixels) {
    if (encoded.isEmpty()) {
        return {};
    }
    // libvips reads from these bytes without copying them, and does so as late as the encoding;
    // `encoded` must stay unchanged until encodePNG returns.
    const VipsImageHandle image = openForEncoding(
        [&encoded](VipsAccess access) {
            return vips_image_new_from_buffer(encoded.constData(), static_cast<size_t>(encoded.size()), "",
                                              "access", access, "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
        },
        maxPixels);
    return image ? encodePNG(image.get()) : QByteArray();
}

QByteArray pngDataFromImage(const QImage& image, std::int64_t maxPixels) {
    // The pixels are already in memory, so the cap here limits the encoding work, not a decode.
    if (image.isNull() ||
        !fitsPixelBudget(image.width(), image.height(), std::min(maxPixels, kMaxDecodePixels))) {
        return {};
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        return {};
    }
    return bytes;
}

} // namespace quillory::ImageData

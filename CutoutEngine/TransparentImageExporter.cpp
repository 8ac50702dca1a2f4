// SPDX-License-Identifier: GPL-3.0-or-later
// Decodes once at full size (bounded by the pixel budget before any pixel is read) and encodes twice.
#include "TransparentImageExporter.h"

#include "ImageRoutines.h"

#include <algorithm>

namespace quillory::TransparentImageExporter {

TransparentImageRepresentations representations(const std::filesystem::path& url) {
    const std::string fileName = url.filename().string();
    const OpenedImage source = openImage(url);
    const ImageInfo info = readImageInfo(source, fileName); // refuses pictures over the pixel budget
    const RGBAImage image = orientedThumbnail(source, std::max(info.pixelWidth, info.pixelHeight), fileName);
    const OutputColorSpace space = outputColorSpace(image, info.isDisplayP3);
    TransparentImageRepresentations result;
    result.png = encodePNG(pixelView(image), space);
    result.tiff = encodeTIFF(pixelView(image), space);
    return result;
}

} // namespace quillory::TransparentImageExporter

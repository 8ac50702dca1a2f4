// SPDX-License-Identifier: GPL-3.0-or-later
// One picture of a file at a bounded size, for thumbnails and the preview window: images through libvips
// (shrink-on-load, EXIF orientation applied, first frame of an animation, HEIC/AVIF through libheif), the
// first page of a PDF through poppler, the first frame of a video through FFmpeg. Blocking: the picture
// engine runs it on a pool thread. Whatever can't be decoded, or declares a picture beyond the pixel budget,
// fails, and the application shows the file's type icon instead.
#pragma once

#include "EngineProtocols.h"

#include <filesystem>
#include <stop_token>

namespace quillory::FilePictureRenderer {

// A picture of the file that fits a square of `maxEdge` pixels (clamped to 1...kMaxPictureEdge; aspect kept,
// never enlarged beyond the source's own size for images). Throws QuilloryError::imageDecodingFailed(file
// name) when there is none, CancellationError when `stop` is requested between stages.
[[nodiscard]] RasterPicture render(const std::filesystem::path& file, int maxEdge,
                                   const std::stop_token& stop);

// The picture turned clockwise by 0, 90, 180 or 270 degrees (other values leave it unturned).
[[nodiscard]] RasterPicture rotated(RasterPicture picture, int clockwiseDegrees);

} // namespace quillory::FilePictureRenderer

// SPDX-License-Identifier: GPL-3.0-or-later
// One picture of a file at a bounded size, for thumbnails and the preview window: images through libvips
// (shrink-on-load, EXIF orientation applied, first frame of an animation, HEIC/AVIF through libheif), the
// first page of a PDF through poppler, the first frame of a video through FFmpeg. Blocking: call it on a
// worker thread. Whatever can't be decoded, or declares a picture beyond the pixel budget, gives none, and
// the caller shows the file's type icon instead.
#pragma once

#include <QImage>

#include <filesystem>
#include <optional>

namespace quillory {

// The largest edge a thumbnail may be asked for.
inline constexpr int kMaxThumbnailEdge = 4096;

// A picture of the file that fits a square of `maxEdge` pixels (aspect kept, never enlarged beyond the
// source's own size for images), or none.
[[nodiscard]] std::optional<QImage> decodeThumbnail(const std::filesystem::path& path, int maxEdge);

} // namespace quillory

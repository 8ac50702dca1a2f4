// SPDX-License-Identifier: GPL-3.0-or-later
// The icon of a file's type, for files that have no picture of their own (and until a thumbnail arrives):
// the icon theme's icon for the MIME type, then its generic icon, then a plain page or folder drawn here, so
// a session without an icon theme still shows something. GUI thread only (icon themes are not thread-safe).
#pragma once

#include <QPixmap>

#include <filesystem>

namespace quillory {

// The icon for the file's type (by its name; a folder by the file system) at `side` points.
[[nodiscard]] QPixmap fileTypeIcon(const std::filesystem::path& path, int side, qreal devicePixelRatio);

// The drawn stand-in: a folder shape for a folder, else a page with a folded corner.
[[nodiscard]] QPixmap drawnFileIcon(bool folder, int side, qreal devicePixelRatio);

} // namespace quillory

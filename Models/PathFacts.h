// SPDX-License-Identifier: GPL-3.0-or-later
// Two questions about paths that the engines, the runner and the application all ask: the name a message
// shows for a path, and whether anything at all is in the way at a path.
#pragma once

#include <filesystem>
#include <string>

namespace quillory {

// The last path component, as errors carry it; a folder given with a trailing slash still has its name.
[[nodiscard]] std::string lastComponent(const std::filesystem::path& path);

// True when a file, a folder or a symbolic link (dangling or not) is at `path` itself; links are not
// followed, so a dangling link still counts as taken.
[[nodiscard]] bool itemExists(const std::filesystem::path& path) noexcept;

} // namespace quillory

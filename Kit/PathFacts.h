// SPDX-License-Identifier: GPL-3.0-or-later
// Questions about paths that the engines, the runner and the application all ask: the name a message
// shows for a path, whether anything at all is in the way at a path, and whether it is a regular file.
#pragma once

#include <filesystem>
#include <string>

namespace quillory {

// The last path component, as errors carry it; a folder given with a trailing slash still has its name.
[[nodiscard]] std::string lastComponent(const std::filesystem::path& path);

// True when a file, a folder or a symbolic link (dangling or not) is at `path` itself; links are not
// followed, so a dangling link still counts as taken.
[[nodiscard]] bool itemExists(const std::filesystem::path& path) noexcept;

// True when `path` leads (through links) to a regular file. Only those are inputs: a FIFO or a device
// under a picture's name would block an open or never end a read.
[[nodiscard]] bool isRegularFile(const std::filesystem::path& path) noexcept;

} // namespace quillory

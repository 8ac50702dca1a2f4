// SPDX-License-Identifier: GPL-3.0-or-later
// A file a compressor is writing: removed again on every way out except the one that keeps it, so that a failed
// or cancelled job never leaves half a video or half a GIF behind.
#pragma once

#include <filesystem>
#include <system_error>
#include <utility>

namespace quillory {

class ScopedOutputFile {
public:
    explicit ScopedOutputFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~ScopedOutputFile() {
        if (!kept_) {
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }
    ScopedOutputFile(const ScopedOutputFile&) = delete;
    ScopedOutputFile& operator=(const ScopedOutputFile&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    bool kept_ = false;
};

} // namespace quillory

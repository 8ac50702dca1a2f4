// SPDX-License-Identifier: GPL-3.0-or-later
// A file-system failure that passes through to the user with its own description (not a QuilloryError):
// what the operation tried, on which file, and the underlying POSIX code.
#pragma once

#include <exception>
#include <filesystem>
#include <string>

namespace quillory {

class FileError : public std::exception {
public:
    enum class Code {
        fileWriteFileExists, // a write failed because the destination exists
        fileWriteUnknown,    // a write failed for another reason (see posixCode)
        fileReadNoSuchFile,
        fileReadUnknown,
    };

    FileError(Code code, std::filesystem::path path, int posixCode);

    [[nodiscard]] Code code() const { return code_; }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] int posixCode() const { return posixCode_; }

    [[nodiscard]] std::string localizedDescription() const;
    [[nodiscard]] const char* what() const noexcept override { return diagnostic_.c_str(); }

private:
    Code code_;
    std::filesystem::path path_;
    int posixCode_;
    std::string diagnostic_;
};

} // namespace quillory

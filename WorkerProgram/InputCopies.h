// SPDX-License-Identifier: GPL-3.0-or-later
// How the worker reads a call's inputs. The worker may read no folder of the user's: the application opens
// each input with the user's rights and sends the open file with the call (Landlock checks rights when a
// file is opened by name, and a reopening through /proc/self/fd is checked against the file's own path, so
// it is refused too). The engines and their libraries open files by name — libvips's loaders, libheif,
// FFmpeg, qpdf, Exiv2, tesseract's image reading, and Ghostscript, a program of its own — so each input is
// copied from its open file into a private work folder beneath the staging root, under its own name, and
// the engines work on the copy: a clone of the file's blocks where the file system offers it (Btrfs, XFS),
// an in-kernel copy elsewhere. The copy is read-only and a file of its own, so nothing done to it reaches
// the user's file, and it stands for the original (InputOrigins) in what depends on the file: its dates, its
// identity. It goes, with its work folder, when the call ends; a worker that dies leaves it to the
// application's sweep of abandoned work folders.
#pragma once

#include "FileDescriptor.h"
#include "WorkFolder.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace quillory {

class InputCopies {
public:
    // Copies each of `files` (the open inputs, standing for `originals` in the same order) into a new work
    // folder in `root`, as "<n>/<original's file name>". Throws QuilloryError::fileNotReadable naming the
    // input that is not a regular file or can't be read, QuilloryError::outputWriteFailed when the copy
    // can't be written, std::invalid_argument when the counts differ.
    [[nodiscard]] static InputCopies make(const std::filesystem::path& root,
                                          const std::vector<std::filesystem::path>& originals,
                                          std::vector<FileDescriptor> files);

    InputCopies(InputCopies&&) noexcept = default;
    InputCopies& operator=(InputCopies&&) = delete;
    InputCopies(const InputCopies&) = delete;
    InputCopies& operator=(const InputCopies&) = delete;
    ~InputCopies();

    // The copies, in the order of the originals.
    [[nodiscard]] const std::vector<std::filesystem::path>& paths() const { return copies_; }
    // The original `path` stands for when it is one of the copies; `path` itself otherwise.
    [[nodiscard]] std::filesystem::path originalOf(const std::filesystem::path& path) const;

private:
    InputCopies(WorkFolder folder) : folder_(std::move(folder)) {}

    std::optional<WorkFolder> folder_;
    std::vector<std::filesystem::path> originals_;
    std::vector<std::filesystem::path> copies_;
};

} // namespace quillory

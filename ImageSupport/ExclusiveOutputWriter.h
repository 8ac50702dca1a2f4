// SPDX-License-Identifier: GPL-3.0-or-later
// Writes an engine's encoded result into the output folder under a free name, never replacing anything.
// Shared by the cut-out and beautify engines, whose write steps are the same apart from suffix and extension.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stop_token>
#include <string>

namespace quillory::ExclusiveOutputWriter {

inline constexpr int kMaxAttempts = 32;

// Creates `outputDirectory` if needed (private, as every folder the program makes), then writes `bytes` to
// the first free "<stem>.<ext>", "<stem>_2.<ext>", ... with an exclusive create (a result's mode:
// PrivateFiles::resultFileMode), retrying on a name taken in the meantime. Returns the written path.
// Throws QuilloryError::outputWriteFailed: folder name (folder not creatable), stem (every attempt met an
// existing file), candidate file name (any other error; only a file this call created is removed), with the
// errno of the failure where there is one.
// Checks `stop` after writing and removes the written file on cancellation.
[[nodiscard]] std::filesystem::path write(std::span<const std::uint8_t> bytes,
                                          const std::filesystem::path& outputDirectory,
                                          const std::string& stem, const std::string& fileExtension,
                                          const std::stop_token& stop);

} // namespace quillory::ExclusiveOutputWriter

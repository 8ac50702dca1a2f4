// SPDX-License-Identifier: GPL-3.0-or-later
// A failed write may only clean up after itself: the candidate is removed only when this attempt's exclusive
// create succeeded, so a file that appeared under the same name from elsewhere is never deleted.
#include "ExclusiveOutputWriter.h"

#include "Cancellation.h"
#include "OutputNaming.h"
#include "PrivateFiles.h"
#include "QuilloryError.h"

#include <cerrno>
#include <system_error>

namespace quillory::ExclusiveOutputWriter {

std::filesystem::path write(std::span<const std::uint8_t> bytes, const std::filesystem::path& outputDirectory,
                            const std::string& stem, const std::string& fileExtension, const std::stop_token& stop) {
    if (const int failure = PrivateFiles::createFolders(outputDirectory); failure != 0) {
        throw QuilloryError::outputWriteFailed(outputDirectory.filename().string(), failure);
    }
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const std::filesystem::path candidate = OutputNaming::uniqueURL(outputDirectory, stem, fileExtension);
        const int failure = PrivateFiles::writeNewFile(candidate, bytes); // removes its own partial file
        if (failure == EEXIST) {
            continue;
        }
        if (failure != 0) {
            throw QuilloryError::outputWriteFailed(candidate.filename().string(), failure);
        }
        if (stop.stop_requested()) {
            std::error_code ignored;
            std::filesystem::remove(candidate, ignored);
            throw CancellationError();
        }
        return candidate;
    }
    throw QuilloryError::outputWriteFailed(stem);
}

} // namespace quillory::ExclusiveOutputWriter

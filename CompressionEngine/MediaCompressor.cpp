// SPDX-License-Identifier: GPL-3.0-or-later
#include "MediaCompressor.h"

#include "Cancellation.h"
#include "FileError.h"
#include "FileSizing.h"
#include "MediaKind.h"
#include "OutputNaming.h"
#include "PathFacts.h"
#include "PrivateFiles.h"
#include "QuilloryError.h"
#include "Uuid.h"
#include "WorkFolder.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory {
namespace {

// Errors are swallowed so that a failed cleanup cannot replace the exception being handled; a path
// that does not exist is no error either.
void removeItemQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// Also true for a readable folder, so callers have to check the file type separately.
bool isReadable(const std::filesystem::path& path) {
    return ::access(path.c_str(), R_OK) == 0;
}

// Anything that is neither a cancellation nor one of our own errors surfaces as an encoding failure that
// carries its description; a failure while the caller is stopping is the cancellation. A write failure
// names `userFileName`, the file the user knows this call by.
[[noreturn]] void rethrowNormalized(std::exception_ptr failure, const std::stop_token& stop,
                                    const std::string& userFileName) {
    try {
        // An exception_ptr does not reveal its type; throwing it again lets the handlers below
        // sort it.
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        throw CancellationError();
    } catch (...) {
        // Tested before the error's type, so even a QuilloryError counts as a cancellation once a
        // stop was requested: work that is interrupted often fails with some secondary error.
        if (stop.stop_requested()) {
            throw CancellationError();
        }
        try {
            // Throws the same exception into a second set of handlers, reached only when nobody
            // asked to stop.
            throw;
        } catch (const QuilloryError& error) {
            throw error.concerning(userFileName);
        } catch (const FileError& error) {
            throw QuilloryError::encodingFailed(error.localizedDescription());
        } catch (const std::exception& error) {
            throw QuilloryError::encodingFailed(error.what());
        } catch (...) {
            // Reached by thrown values that match none of the types above and so carry no
            // description.
            throw QuilloryError::encodingFailed("unknown failure");
        }
    }
}

// The work folder belongs to this call for as long as it lives (WorkFolder): a sweep after a crash or a kill
// finds it ownerless and removes it, and never touches it while this process runs.
WorkFolder makeWorkDirectory(const std::filesystem::path& outputDirectory) {
    // The output folder is created when needed, before the work folder is requested for it. A
    // nonzero result is the error code, which travels on in the exception.
    if (const int failure = PrivateFiles::createFolders(outputDirectory); failure != 0) {
        throw QuilloryError::outputWriteFailed(lastComponent(outputDirectory), failure);
    }
    return WorkFolder::create(outputDirectory);
}

} // namespace

// The family compressors do the actual encoding; this class puts the checks, permits, staging and
// placement around them.
MediaCompressor::MediaCompressor(FamilyCompressors compressors, Executor& pool)
    : compressors_(std::move(compressors)), pool_(pool) {}

// The semaphores are static, so all instances share them. Each kind has its own queue: with four
// images running, a fifth waits, while a video can still start. Merges draw on the two PDF permits
// as well.
AsyncSemaphore& MediaCompressor::semaphoreFor(MediaKind kind) {
    // Never destroyed: queued and running calls use them until the process ends (see finishProcess).
    static AsyncSemaphore& imageSemaphore = *new AsyncSemaphore(4);
    static AsyncSemaphore& videoSemaphore = *new AsyncSemaphore(1);
    static AsyncSemaphore& pdfSemaphore = *new AsyncSemaphore(2);
    switch (kind) {
    case MediaKind::video:
        return videoSemaphore;
    case MediaKind::pdf:
        return pdfSemaphore;
    // Any kind other than video and PDF counts as an image here.
    default:
        return imageSemaphore;
    }
}

std::string MediaCompressor::outputStem(const std::filesystem::path& input, CompressionPreset preset) {
    return OutputNaming::outputStem(input, presetFacts(preset).outputSuffix);
}

// Runs before the work and outside the permit. Readability comes first, so an unreadable file is
// reported as such and not as a wrong type. A PDF given to an image preset fails with
// unsupportedFileType and the file's name.
void MediaCompressor::checkInput(const std::filesystem::path& input, CompressionPreset preset,
                                 std::stop_token stop) {
    checkCancellation(stop);
    const std::string name = lastComponent(input);
    if (!isReadable(input)) {
        throw QuilloryError::fileNotReadable(name);
    }
    // A folder is no file of any media kind, whatever its name says.
    std::error_code notAFolder;
    // The error_code overload returns false when the lookup fails, where the other one would throw
    // a filesystem_error that is none of our own errors.
    if (std::filesystem::is_directory(input, notAFolder) ||
        mediaKindForFile(input) != presetFacts(preset).mediaKind) {
        throw QuilloryError::unsupportedFileType(name);
    }
    // The kind alone does not settle this: a pipe or device is not a regular file, and reading one
    // could block while holding a permit.
    if (!isRegularFile(input)) {
        throw QuilloryError::unsupportedFileType(name);
    }
}

// Applies the rules of checkInput to a whole list. The first bad input fails the entire merge,
// before any file is merged.
void MediaCompressor::checkMergeInputs(const std::vector<std::filesystem::path>& inputs,
                                       CompressionPreset preset, std::stop_token stop) {
    checkCancellation(stop);
    if (!presetFacts(preset).mergesInputs) {
        // No input is at fault here, so the error names the preset instead of a file.
        throw QuilloryError::unsupportedFileType(std::string(rawValue(preset)));
    }
    // mergeHoldingPermit takes the front of the sorted list without checking, so an empty list
    // must not get past this point.
    if (inputs.empty()) {
        throw QuilloryError::pdfLoadFailed("");
    }
    for (const auto& input : inputs) {
        const std::string name = lastComponent(input);
        if (!isReadable(input)) {
            throw QuilloryError::fileNotReadable(name);
        }
        if (mediaKindForFile(input) != MediaKind::pdf || !isRegularFile(input)) {
            throw QuilloryError::unsupportedFileType(name);
        }
    }
}

// Moves the finished file from the work folder to a free name in the output folder and returns
// that path. It never overwrites an existing file.
std::filesystem::path MediaCompressor::placeStagedFile(const StagedOutput& staged,
                                                       const std::filesystem::path& outputDirectory,
                                                       const std::string& stem) {
    // Libraries and ghostscript write with the worker's umask; what is placed leaves the program, with the
    // user's mode.
    if (const int failure = PrivateFiles::setFileMode(staged.fileURL, PrivateFiles::resultFileMode());
        failure != 0) {
        throw QuilloryError::outputWriteFailed(lastComponent(staged.fileURL), failure);
    }
    // Finding a free name and moving there are two steps, and another call or program can take the
    // name in between. The move then fails with fileWriteFileExists, and the next round looks for
    // a new name.
    for (int attempt = 0; attempt < kPlacementAttempts; ++attempt) {
        const std::filesystem::path candidate =
            OutputNaming::uniqueURL(outputDirectory, stem, staged.fileExtension);
        try {
            OutputNaming::moveWithoutOverwriting(staged.fileURL, candidate);
            return candidate;
        } catch (const FileError& error) {
            // Only a taken name is worth another round; any other move failure ends the call with
            // its system error code.
            if (error.code() != FileError::Code::fileWriteFileExists) {
                throw QuilloryError::outputWriteFailed(lastComponent(candidate), error.posixCode());
            }
        }
    }
    // All attempts lost the race, so there is no final name to report, only the stem.
    throw QuilloryError::outputWriteFailed(stem);
}

// The frame shared by compressing and merging: create a work folder, let `work` stage a file in
// it, place that file, and hand back its path and metadata. Whatever is thrown on the way leaves
// through rethrowNormalized.
std::pair<std::filesystem::path, ArtifactMetadata>
MediaCompressor::runStaged(const std::filesystem::path& outputDirectory, const std::string& stem,
                           const std::string& userFileName, const WorkOperation& work, std::stop_token stop) {
    try {
        // Declared inside the try block, so on failure the folder is already gone when the handler
        // runs. On success it is removed only after the staged file has been moved out.
        const WorkFolder workFolder = makeWorkDirectory(outputDirectory); // removed on every way out
        StagedOutput staged = work(workFolder.path());
        // Last look at the stop token before placement: a stop that arrives while the work is
        // finishing leaves nothing in the output folder.
        checkCancellation(stop);
        std::filesystem::path placed = placeStagedFile(staged, outputDirectory, stem);
        return {std::move(placed), std::move(staged.metadata)};
    } catch (...) {
        rethrowNormalized(std::current_exception(), stop, userFileName);
    }
}

// Expects the caller to hold a permit and the input to have passed checkInput. Progress starts at
// 0, the family compressor reports in between, and 1 follows only once the artifact exists.
ProcessedArtifact MediaCompressor::compressHoldingPermit(const std::filesystem::path& input,
                                                         CompressionPreset preset,
                                                         const std::filesystem::path& outputDirectory,
                                                         const ProgressHandler& onProgress,
                                                         std::stop_token stop) const {
    onProgress(0.0);
    const FamilyCompressor& familyCompressor = compressors_.of(presetFacts(preset).family);
    // The input's name goes along as the user's file name, so a write failure names that file and
    // not the staged one.
    auto [placed, metadata] = runStaged(
        outputDirectory, outputStem(input, preset), lastComponent(input),
        [&](const std::filesystem::path& workFolder) {
            return familyCompressor(input, workFolder, preset, onProgress, stop);
        },
        stop);
    // Set after the work, so it replaces any value the family compressor stored under this key.
    metadata[ArtifactMetadataKey::preset] = std::string(rawValue(preset));
    // The result now lies in the output folder, where the work folder's cleanup no longer reaches
    // it. A failure from here on, including one thrown by the progress handler, has to delete it
    // explicitly.
    try {
        ProcessedArtifact artifact = ProcessedArtifact::make(input, placed, DropActionKind::compress,
                                                             std::nullopt, std::move(metadata));
        onProgress(1.0);
        return artifact;
    } catch (const QuilloryError& error) {
        removeItemQuietly(placed);
        throw error.concerning(lastComponent(input));
    } catch (...) {
        removeItemQuietly(placed);
        throw;
    }
}

// Expects a permit and a list that passed checkMergeInputs. The inputs are joined in the order
// given, and the joined file then goes through the PDF compressor like a single input.
ProcessedArtifact MediaCompressor::mergeHoldingPermit(const std::vector<std::filesystem::path>& inputs,
                                                      CompressionPreset preset,
                                                      const std::filesystem::path& outputDirectory,
                                                      std::stop_token stop) const {
    // The saving is measured against all inputs together: files of 2, 3 and 5 MB that end as one
    // of 4 MB count as 10 MB before and 4 MB after.
    std::int64_t originalBytes = 0;
    for (const auto& input : inputs) {
        originalBytes += FileSizing::byteCount(input);
    }
    // The artifact has room for one source, so the first input by file name stands for all,
    // whatever order they were given in.
    const std::filesystem::path source = sortedByFileName(inputs).front();
    const std::string count = std::to_string(inputs.size());
    // Three inputs give the stem "Merged_3_PDFs", and errors name "Merged_3_PDFs.pdf", since no
    // single input is the file concerned.
    const std::string stem = "Merged_" + count + "_PDFs";
    auto [placed, metadata] = runStaged(
        outputDirectory, stem, stem + ".pdf",
        [&](const std::filesystem::path& workFolder) {
            // The joined but uncompressed file lives in the work folder and disappears with it.
            const std::filesystem::path merged = stagedFileURL(workFolder, "pdf");
            compressors_.mergePDFs(inputs, merged, stop);
            // Stops between the two long steps, so a cancelled merge does not start compressing.
            checkCancellation(stop);
            // Merging takes no progress handler, so the compressor gets one that does nothing.
            StagedOutput staged = compressors_.pdf(
                merged, workFolder, preset, [](double) {}, stop);
            staged.metadata[ArtifactMetadataKey::mergedFileCount] = count;
            return staged;
        },
        stop);
    metadata[ArtifactMetadataKey::preset] = std::string(rawValue(preset));
    // Built field by field because the original size is the sum over the inputs, not the size of
    // `source`.
    return ProcessedArtifact{Uuid::random(),
                             source,
                             placed,
                             {DropActionKind::compress},
                             SizeDeltaMetrics{originalBytes, FileSizing::byteCount(placed)},
                             std::nullopt,
                             std::move(metadata),
                             std::chrono::system_clock::now()};
}

// The outcome arrives through `done`. The permit comes from the preset's media kind, so a
// mismatched file queues under the preset's kind until checkInput rejects it.
void MediaCompressor::compress(const std::filesystem::path& input, CompressionPreset preset,
                               const std::filesystem::path& outputDirectory, ProgressHandler onProgress,
                               std::stop_token stop, Completion<ProcessedArtifact> done) {
    if (!onProgress) {
        // compressHoldingPermit calls the handler without testing it, and calling an empty
        // std::function throws.
        onProgress = [](double) {}; // an empty handler means no progress
    }
    // The call takes its place in the permit queue now, in call order; the checks (which touch the file
    // system) run on a pool thread meanwhile and fail the call without waiting for its turn. The work keeps
    // its own copy of the compressor, so the instance may go away while calls are queued.
    runGatedAfterCheck<ProcessedArtifact>(
        std::shared_ptr<AsyncSemaphore>(std::shared_ptr<void>(),
                                        &semaphoreFor(presetFacts(preset).mediaKind)),
        pool_, stop, [input, preset](std::stop_token token) { checkInput(input, preset, token); },
        [self = *this, input, preset, outputDirectory,
         onProgress = std::move(onProgress)](std::stop_token token) {
            return self.compressHoldingPermit(input, preset, outputDirectory, onProgress, token);
        },
        std::move(done));
}

// Passes the same gate as compress, but always through the PDF semaphore, whatever the preset's
// kind. Merges and single PDF compressions therefore share two permits.
void MediaCompressor::mergeAndCompressPDFs(const std::vector<std::filesystem::path>& inputs,
                                           CompressionPreset preset,
                                           const std::filesystem::path& outputDirectory, std::stop_token stop,
                                           Completion<ProcessedArtifact> done) {
    runGatedAfterCheck<ProcessedArtifact>(
        std::shared_ptr<AsyncSemaphore>(std::shared_ptr<void>(), &semaphoreFor(MediaKind::pdf)), pool_, stop,
        [inputs, preset](std::stop_token token) { checkMergeInputs(inputs, preset, token); },
        [self = *this, inputs, preset, outputDirectory](std::stop_token token) {
            return self.mergeHoldingPermit(inputs, preset, outputDirectory, token);
        },
        std::move(done));
}

} // namespace quillory

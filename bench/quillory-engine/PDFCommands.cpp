// SPDX-License-Identifier: GPL-3.0-or-later
// Runner subcommand for the PDF worker: `pdf PRESET FILE... -o DIR`. One file is compressed, several are
// merged (in file-name order) and then compressed. Like the compressor, the worker runs in a hidden work
// folder inside DIR, the result is placed under a free name that never replaces anything, and the work
// folder goes on every path.
#include "EngineCommand.h"

#include "CompressionPreset.h"
#include "EnumText.h"
#include "FileError.h"
#include "FileSizing.h"
#include "OutputNaming.h"
#include "PDFCompressor.h"
#include "PDFMerge.h"
#include "QuilloryError.h"
#include "StagedOutput.h"
#include "Uuid.h"

#include <nlohmann/json.hpp>

#include <iostream>

namespace quillory::runner {

namespace {

// Bounds the retries in place(), so a folder where names keep being taken ends in an error and not
// in an endless loop.
constexpr int kPlacementAttempts = 64;

// Owns the work folder for one run: the constructor makes it and the destructor removes it with
// everything still inside, so a result must be moved out before this object goes.
class WorkFolder {
public:
    explicit WorkFolder(const std::filesystem::path& outputDirectory)
        : path_(outputDirectory / (".quillory-work-" + Uuid::random().text())) {
        // Makes DIR and any missing parents first, since create_directory() makes only the last
        // level. Either call may throw; runPDF reports that as an output write failure.
        std::filesystem::create_directories(outputDirectory);
        std::filesystem::create_directory(path_);
    }
    // A copy would share the path, and the first of the two destroyed would delete the folder
    // under the other.
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    ~WorkFolder() {
        std::error_code ignored;
        // The error_code form is used because a destructor must not throw, least of all while
        // another exception is unwinding.
        std::filesystem::remove_all(path_, ignored);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Picks a free name and moves the staged file there. Another process can take the name between the
// two steps, so the move itself refuses to overwrite, and a clash leads to a new pick.
std::filesystem::path place(const StagedOutput& staged, const std::filesystem::path& outputDirectory,
                            const std::string& stem) {
    for (int attempt = 0; attempt < kPlacementAttempts; ++attempt) {
        const auto candidate = OutputNaming::uniqueURL(outputDirectory, stem, staged.fileExtension);
        try {
            OutputNaming::moveWithoutOverwriting(staged.fileURL, candidate);
            return candidate;
        } catch (const FileError& error) {
            // Only a name clash is worth another attempt; any other file error is reported at
            // once.
            if (error.code() != FileError::Code::fileWriteFileExists) {
                throw QuilloryError::outputWriteFailed(candidate.filename().string());
            }
        }
    }
    throw QuilloryError::outputWriteFailed(stem);
}

nlohmann::json pathList(const std::vector<std::filesystem::path>& paths) {
    // Starts as an array because a default json value is null: an empty list prints as [].
    auto list = nlohmann::json::array();
    for (const auto& path : paths) {
        list.push_back(path.string());
    }
    return list;
}

// Returns 2 for a usage error, 1 for a failure and 0 for success, and prints one line for the
// whole run, however many files were given.
int runPDF(const std::vector<std::string>& arguments) {
    std::vector<std::filesystem::path> inputs;
    std::optional<std::filesystem::path> outputDirectory;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "-o" && i + 1 < arguments.size()) {
            outputDirectory = arguments[++i];
        } else {
            inputs.emplace_back(arguments[i]);
        }
    }
    const auto preset = arguments.empty() ? std::nullopt : fromRawValue<CompressionPreset>(arguments[0]);
    // A known preset is not enough: it must also have PDF parameters, so presets meant for other
    // media are refused here.
    if (!preset || !pdfPresetParameters(*preset) || inputs.empty() || !outputDirectory) {
        std::cerr << "usage: pdf pdfScreen144DPI|pdfEmail96DPI FILE... -o DIR\n";
        return 2;
    }

    nlohmann::json line{{"command", "pdf"}, {"preset", rawValue(*preset)}, {"inputs", pathList(inputs)}};
    try {
        // Declared outside the inner try so that it outlives it, while only errors in creating the
        // folder are renamed there. On a throw, unwinding removes the folder before the handlers
        // below run.
        std::optional<WorkFolder> work;
        try {
            work.emplace(*outputDirectory);
        } catch (const std::exception&) {
            throw QuilloryError::outputWriteFailed(outputDirectory->filename().string());
        }
        // A default stop_token has no stop source, so a stop is never requested.
        const std::stop_token noStop;
        StagedOutput staged;
        std::string stem;
        std::int64_t originalBytes = 0;
        for (const auto& input : inputs) {
            // Adds up all inputs, so for a merge the original size is that of the files together:
            // 300 and 200 bytes give 500.
            originalBytes += FileSizing::byteCount(input);
        }
        if (inputs.size() == 1) {
            staged = compressPDF(
                inputs[0], *preset, work->path(), [](double) {}, noStop);
            // "docs/report.pdf" becomes "report_compressed"; the folder is dropped because the
            // result goes to DIR.
            stem = inputs[0].stem().string() + "_compressed";
        } else {
            // The uncompressed merge stays in the work folder and is removed with it.
            const auto merged = stagedFileURL(work->path(), "pdf");
            // Recorded before compression, so the error line shows the order too if compression
            // fails.
            line["mergeOrder"] = pathList(mergePDFs(inputs, merged, noStop));
            staged = compressPDF(
                merged, *preset, work->path(), [](double) {}, noStop);
            staged.metadata[ArtifactMetadataKey::mergedFileCount] = std::to_string(inputs.size());
            // Three inputs give "Merged_3_PDFs".
            stem = "Merged_" + std::to_string(inputs.size()) + "_PDFs";
        }
        staged.metadata[ArtifactMetadataKey::preset] = std::string(rawValue(*preset));
        const auto placed = place(staged, *outputDirectory, stem);
        line["output"] = placed.string();
        line["originalBytes"] = originalBytes;
        // Measured at the final place, since the staged file has been moved away.
        line["outputBytes"] = FileSizing::byteCount(placed);
        line["metadata"] = staged.metadata;
        printJSONLine(line.dump());
        return 0;
    } catch (const QuilloryError& error) {
        // `line` was made outside the try, so the error line keeps the command, the preset, the
        // inputs and whatever was added before the throw.
        line["error"] = error.what();
        line["message"] = error.localizedDescription();
    } catch (const std::exception& error) {
        // Other exceptions are wrapped as an encoding failure, so both handlers fill the same two
        // fields.
        line["error"] = QuilloryError::encodingFailed(error.what()).what();
        line["message"] = QuilloryError::encodingFailed(error.what()).localizedDescription();
    }
    printJSONLine(line.dump());
    return 1;
}

const Registration registration("pdf",
                                EngineCommand{"pdf pdfScreen144DPI|pdfEmail96DPI FILE... -o DIR", runPDF});

} // namespace

} // namespace quillory::runner

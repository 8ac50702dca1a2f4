// SPDX-License-Identifier: GPL-3.0-or-later
// Runner subcommands for the video workers: `video PRESET FILE -o DIR` and `gif FILE -o DIR`. Each runs the
// worker in a hidden work folder inside DIR, places the result next to it without overwriting anything, removes
// the work folder and prints one JSON line.
#include "EngineCommand.h"

#include "CompressionPreset.h"
#include "EnumText.h"
#include "FileError.h"
#include "FileSizing.h"
#include "Outcome.h"
#include "OutputNaming.h"
#include "StagedOutput.h"
#include "Uuid.h"
#include "VideoGIFMaker.h"
#include "VideoTranscoder.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>

namespace quillory::runner {
namespace {

// Turns a command line into one worker call and one JSON report. Each handler parses its
// arguments, returns 2 with a usage text if they don't fit, and otherwise passes a callback to a
// shared routine that owns the work folder, the timing and the report. The callback leaves its
// result in the work folder, so the file has to be moved out before that folder is deleted.
// Success gives status 0, a captured failure 1.
struct Arguments {
    std::vector<std::string> positional;
    std::filesystem::path outputDirectory;
};

std::optional<Arguments> parse(const std::vector<std::string>& arguments, std::size_t positionalCount) {
    Arguments parsed;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // An -o with nothing after it counts as a positional argument: `gif a.mp4 -o` yields two
        // where one is expected and is refused below. The option may stand anywhere, and if it is
        // repeated the last value wins.
        if (arguments[i] == "-o" && i + 1 < arguments.size()) {
            parsed.outputDirectory = arguments[++i];
        } else {
            parsed.positional.push_back(arguments[i]);
        }
    }
    if (parsed.positional.size() != positionalCount || parsed.outputDirectory.empty()) {
        return std::nullopt;
    }
    return parsed;
}

void removeQuietly(const std::filesystem::path& path) {
    // The error_code overload keeps a failed cleanup from replacing the worker's own result.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// Moves the worker's file to the first free name; another process may take a name between check and move.
std::filesystem::path place(const StagedOutput& staged, const std::filesystem::path& folder, const std::string& stem) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        const auto candidate = OutputNaming::uniqueURL(folder, stem, staged.fileExtension);
        try {
            OutputNaming::moveWithoutOverwriting(staged.fileURL, candidate);
            return candidate;
        } catch (const FileError& error) {
            // Only a name taken in the meantime is worth another attempt, with a newly chosen
            // candidate; other file errors would just repeat, so they go to the caller at once.
            if (error.code() != FileError::Code::fileWriteFileExists) {
                throw;
            }
        }
    }
    throw QuilloryError::outputWriteFailed(stem);
}

int runWorker(const std::string& command, const std::filesystem::path& input,
              const std::filesystem::path& outputDirectory, const std::string& stemSuffix,
              const std::function<StagedOutput(const std::filesystem::path& work)>& worker) {
    nlohmann::json line{{"command", command}, {"input", input.string()}};
    std::filesystem::path work;
    const auto started = std::chrono::steady_clock::now();
    // Failures inside become a value, so the cleanup and the report below run either way.
    const Outcome<std::filesystem::path> outcome = captureOutcome<std::filesystem::path>([&] {
        std::filesystem::create_directories(outputDirectory);
        // Set before the folder is created, so a failure from here on still triggers the removal;
        // if creating the output folder fails, the path stays empty and nothing is removed.
        work = outputDirectory / (".quillory-work-" + Uuid::random().text());
        std::filesystem::create_directory(work);
        const StagedOutput staged = worker(work);
        const auto placed = place(staged, outputDirectory, input.stem().string() + stemSuffix);
        // Reached only once the file is in place, so a failure line has no metadata.
        line["metadata"] = staged.metadata;
        return placed;
    });
    if (!work.empty()) {
        removeQuietly(work);
    }
    // Covers the worker, the move and the removal of the work folder.
    line["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (const auto* placed = std::get_if<0>(&outcome)) {
        line["output"] = placed->string();
        line["inputBytes"] = FileSizing::byteCount(input);
        line["outputBytes"] = FileSizing::byteCount(*placed);
        printJSONLine(line.dump());
        return 0;
    }
    const Failure& failure = std::get<1>(outcome);
    line["error"] = failure.description;
    if (failure.error) {
        line["errorCase"] = failure.error->what();
    }
    printJSONLine(line.dump());
    return 1;
}

int videoCommand(const std::vector<std::string>& arguments) {
    const auto parsed = parse(arguments, 2);
    // An empty preset stands for both bad arguments and an unknown name, so past the check below
    // parsed is known to hold a value.
    const auto preset = parsed ? fromRawValue<CompressionPreset>(parsed->positional[0]) : std::nullopt;
    // A name can be a valid preset and still not be one of the three this command accepts.
    if (!preset || (*preset != CompressionPreset::videoDiscord10MB && *preset != CompressionPreset::videoEmail25MB &&
                    *preset != CompressionPreset::videoWeChatHD)) {
        std::cerr << "usage: video videoDiscord10MB|videoEmail25MB|videoWeChatHD FILE -o DIR\n";
        return 2;
    }
    const std::filesystem::path input = parsed->positional[1];
    // Capturing by reference works because the callback runs before runWorker returns. For
    // clip.mov the output stem becomes clip_compressed; the extension comes from the worker's
    // result.
    return runWorker("video", input, parsed->outputDirectory, "_compressed", [&](const std::filesystem::path& work) {
        return compressVideo(input, work, *preset, VideoCompressionConfiguration::standard(), {}, {});
    });
}

int gifCommand(const std::vector<std::string>& arguments) {
    const auto parsed = parse(arguments, 1);
    if (!parsed) {
        std::cerr << "usage: gif FILE -o DIR\n";
        return 2;
    }
    const std::filesystem::path input = parsed->positional[0];
    // With no suffix, clip.mov keeps the stem clip.
    return runWorker("gif", input, parsed->outputDirectory, "",
                     [&](const std::filesystem::path& work) { return makeGIF(input, work, {}, {}); });
}

const Registration videoRegistration("video", {"video videoDiscord10MB|videoEmail25MB|videoWeChatHD FILE -o DIR",
                                               videoCommand});
const Registration gifRegistration("gif", {"gif FILE -o DIR", gifCommand});

} // namespace
} // namespace quillory::runner

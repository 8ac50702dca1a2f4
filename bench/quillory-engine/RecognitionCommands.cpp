// SPDX-License-Identifier: GPL-3.0-or-later
// Runner subcommands of the smart rename engine: read the text of pictures and PDFs, propose a name, and apply
// a proposed or given name as a renamed copy or in place, never replacing a file.
#include "EngineCommand.h"

#include "EngineProtocols.h"
#include "Outcome.h"
#include "OutputNaming.h"
#include "PathFacts.h"
#include "RenameExecution.h"
#include "SmartRenameEngine.h"
#include "TextRecognitionService.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <sys/stat.h>

namespace quillory::runner {
namespace {

// Shared by the commands here. `file` is the path as the user gave it, not the absolute one, so a
// caller can match the line to its argument.
void printFailure(const std::string& file, const Failure& failure) {
    nlohmann::json line{{"file", file}, {"message", failure.description}};
    if (failure.error) {
        line["error"] = failure.error->what(); // case name and payload
    } else {
        line["error"] = failure.isCancellation() ? "cancelled" : "failed";
    }
    printJSONLine(line);
}

// A failed file sets the status to 1 and the loop goes on; 2 means that no file was given.
int ocr(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return 2;
    }
    int status = 0;
    for (const std::string& file : arguments) {
        // Runs the recognition on this thread, so files are read one at a time and their lines
        // come in argument order.
        const auto outcome = captureOutcome<std::vector<OCRTextLine>>(
            [&] { return TextRecognitionService().recognizeLinesSynchronously(file, {}); });
        if (!succeeded(outcome)) {
            printFailure(file, std::get<1>(outcome));
            status = 1;
            continue;
        }
        // An explicit array, so a file without any text prints "lines": [] and not null.
        nlohmann::json lines = nlohmann::json::array();
        for (const OCRTextLine& line : std::get<0>(outcome)) {
            const NormalizedRect& box = line.boundingBox;
            // Pairs that start with a string become an object, while the four numbers of the box
            // become an array in the order x, y, width, height.
            lines.push_back({{"text", line.text},
                             {"confidence", line.confidence},
                             {"box", {box.x, box.y, box.width, box.height}},
                             {"prominence", line.prominence}});
        }
        printJSONLine(nlohmann::json{{"file", file}, {"lines", lines}});
    }
    return status;
}

// Each call makes a new engine with its own undo manager, so nothing is shared between engines.
SmartRenameEngine makeEngine() {
    return SmartRenameEngine(SmartRenameEngine::Options{},
                               std::make_shared<RenameUndoManager>(SmartRenameEngine::kUndoCapacity));
}

// Turns the engine's completion-based call into one that returns its outcome. It waits for the
// completion, so `engine` and `file` stay valid for the whole analysis.
Outcome<RenameProposal> propose(SmartRenameEngine& engine, const std::filesystem::path& file) {
    return awaitOutcome<RenameProposal>([&](auto done) { engine.analyzeAndProposeName(file, std::nullopt, {}, done); });
}

int proposeName(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return 2;
    }
    // One engine serves all the files, used for one at a time because propose() waits.
    SmartRenameEngine engine = makeEngine();
    int status = 0;
    for (const std::string& file : arguments) {
        // The engine gets the absolute path, while the printed "file" keeps the given spelling.
        const Outcome<RenameProposal> outcome = propose(engine, std::filesystem::absolute(file));
        if (!succeeded(outcome)) {
            printFailure(file, std::get<1>(outcome));
            status = 1;
            continue;
        }
        const RenameProposal& proposal = std::get<0>(outcome);
        printJSONLine(nlohmann::json{{"file", file},
                                     {"proposedName", proposal.proposedFilename()},
                                     {"stem", proposal.proposedStem},
                                     {"extension", proposal.fileExtension},
                                     {"nameLanguage", proposal.nameLanguage},
                                     {"usedLanguageModel", proposal.usedLanguageModel},
                                     {"text", proposal.extractedText}});
    }
    return status;
}

// Without a given name the engine proposes one and applies it, as the AI Rename action does.
int renameWithProposal(const std::string& file, RenameMode mode, const std::string& outputDirectory) {
    // Proposes first and applies second; a failed proposal returns before anything is renamed or
    // copied.
    SmartRenameEngine engine = makeEngine();
    const std::filesystem::path source = std::filesystem::absolute(file);
    const Outcome<RenameProposal> proposal = propose(engine, source);
    if (!succeeded(proposal)) {
        printFailure(file, std::get<1>(proposal));
        return 1;
    }
    const auto access = std::make_shared<UnrestrictedFileRenameAccess>();
    // An empty directory, possible with --in-place, is passed on as an empty path instead of going
    // through absolute().
    const std::filesystem::path absoluteOutputDirectory =
        outputDirectory.empty() ? std::filesystem::path() : std::filesystem::absolute(outputDirectory);
    const auto applied = awaitOutcome<ProcessedArtifact>([&](auto done) {
        engine.apply(std::get<0>(proposal), mode, absoluteOutputDirectory, access, {}, done);
    });
    if (!succeeded(applied)) {
        printFailure(file, std::get<1>(applied));
        return 1;
    }
    const ProcessedArtifact& artifact = std::get<0>(applied);
    nlohmann::json line{{"file", file},
                        {"proposedName", std::get<0>(proposal).proposedFilename()},
                        {"output", artifact.outputURL.string()}};
    // Metadata entries become fields of the line itself, not a nested object as in `compress`.
    for (const auto& [key, value] : artifact.metadata) {
        line[key] = value;
    }
    printJSONLine(line);
    return 0;
}

// A new name must be one plain file name: no folder part, so it can't move the file anywhere else.
bool isPlainFileName(const std::string& name) {
    // "b.pdf" passes; "a/b.pdf", "." and ".." do not. A NUL is refused because system calls would
    // end the name there.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

int rename(const std::vector<std::string>& arguments) {
    std::string file;
    std::string newName;
    std::string outputDirectory;
    // `unset` makes the user choose: there is no default between changing the original and making
    // a copy.
    enum class Mode { unset, inPlace, copy } mode = Mode::unset;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--to" && i + 1 < arguments.size()) {
            newName = arguments[++i];
        } else if (argument == "-o" && i + 1 < arguments.size()) {
            outputDirectory = arguments[++i];
        } else if (argument == "--in-place") {
            mode = Mode::inPlace;
        } else if (argument == "--copy") {
            mode = Mode::copy;
        } else if (file.empty()) {
            // The first word that is no option is the file; a second one ends in status 2, so one
            // call renames one file.
            file = argument;
        } else {
            return 2;
        }
    }
    // A copy needs a folder to go to, while an in-place rename stays in the source's own folder.
    if (file.empty() || mode == Mode::unset || (mode == Mode::copy && outputDirectory.empty())) {
        return 2;
    }
    // True without --to, and also for an empty --to value.
    if (newName.empty()) {
        return renameWithProposal(file, mode == Mode::copy ? RenameMode::safeCopy : RenameMode::inPlace,
                                  outputDirectory);
    }
    if (!isPlainFileName(newName)) {
        printJSONLine(nlohmann::json{{"file", file},
                                     {"error", "invalidName"},
                                     {"message", "--to takes a file name without a folder"}});
        return 1;
    }
    const std::filesystem::path source = std::filesystem::absolute(file);
    const std::filesystem::path name(newName);
    const std::string stem = name.stem().string();
    // The extension goes without its dot: "report.final.pdf" splits into "report.final" and "pdf".
    // A name like ".profile" is all stem and has no extension.
    const std::string extension = name.has_extension() ? name.extension().string().substr(1) : std::string();

    // The steps below report problems by throwing; captureOutcome turns a throw into the failure
    // printed at the end.
    const auto outcome = captureOutcome<std::filesystem::path>([&]() -> std::filesystem::path {
        if (mode == Mode::copy) {
            // Checked before the folder is made, so a missing source does not leave a new empty
            // folder behind.
            if (!itemExists(source)) {
                throw QuilloryError::renameSourceMissing(source.filename().string());
            }
            const std::filesystem::path absoluteOutputDirectory = std::filesystem::absolute(outputDirectory);
            std::error_code error;
            std::filesystem::create_directories(absoluteOutputDirectory, error);
            if (error) {
                throw QuilloryError::outputWriteFailed(absoluteOutputDirectory.filename().string());
            }
            return copyExclusive(
                source, [&] { return OutputNaming::uniqueURL(absoluteOutputDirectory, stem, extension); });
        }
        const UnrestrictedFileRenameAccess access;
        const std::filesystem::path folder = source.parent_path();
        // Asked before any change. The rename happens in the source's folder, so that folder is
        // the one that needs access.
        if (!access.canRenameInPlace(folder)) {
            throw QuilloryError::renameAccessDenied(folder.filename().string());
        }
        return access.withAccess(folder, [&]() -> std::filesystem::path {
            if (!itemExists(source)) {
                throw QuilloryError::renameSourceMissing(source.filename().string());
            }
            const std::filesystem::path target = folder / name;
            // The file already has this name: it is left alone and its own path is the result.
            // Going on would treat the file as its own obstacle.
            if (target.filename() == source.filename()) {
                return source;
            }
            std::optional<std::filesystem::path> preferred;
            // The exact name is used if it is free, or if it leads to the source itself, as when
            // "Photo.jpg" becomes "photo.jpg" on a file system that ignores case. If another file
            // holds it, `preferred` stays empty and the name comes from uniqueURL.
            if (!itemExists(target) || isSameFile(target, source)) {
                preferred = target;
            }
            return renameExclusive(source, preferred, [&] { return OutputNaming::uniqueURL(folder, stem, extension); });
        });
    });
    if (!succeeded(outcome)) {
        printFailure(file, std::get<1>(outcome));
        return 1;
    }
    // Prints the path really used, which can differ from the --to name when that was taken.
    printJSONLine(nlohmann::json{{"file", file},
                                 {"output", std::get<0>(outcome).string()},
                                 {"renameMode", mode == Mode::copy ? "safeCopy" : "inPlace"}});
    return 0;
}

const Registration ocrCommand("ocr", ocr);
const Registration proposeNameCommand("propose-name", proposeName);
// `rename` means the function above: lookup finds the one in this namespace before the C library's
// function of the same name.
const Registration renameCommand("rename", rename);

} // namespace
} // namespace quillory::runner

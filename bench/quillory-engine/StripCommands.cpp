// SPDX-License-Identifier: GPL-3.0-or-later
// Subcommands of the metadata stripper: "strip" runs the strip-only worker the way the compressor does (a
// hidden work folder in the output folder, placement under a free "<stem>_compressed" name, the folder
// removed afterwards); "info" prints the source facts of an image.
#include "EngineCommand.h"

#include "FileError.h"
#include "FileSizing.h"
#include "ImageSource.h"
#include "MetadataStripper.h"
#include "OutputNaming.h"
#include "QuilloryError.h"
#include "Uuid.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>
#include <system_error>

#include <unistd.h>

namespace quillory::runner {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json errorJSON(const fs::path& input, std::exception_ptr failure) {
    json line{{"input", input.string()}};
    try {
        std::rethrow_exception(failure);
    } catch (const QuilloryError& error) {
        line["error"] = error.what();
        line["message"] = error.localizedDescription();
    } catch (const FileError& error) {
        line["error"] = error.what();
        line["message"] = error.localizedDescription();
    } catch (const std::exception& error) {
        line["error"] = error.what();
    }
    return line;
}

json stripOne(const fs::path& input, const fs::path& outputDirectory) {
    // As the compressor does: an unreadable input is reported as such before anything else.
    std::error_code status;
    if (!fs::is_regular_file(input, status) || ::access(input.c_str(), R_OK) != 0) {
        throw QuilloryError::fileNotReadable(input.filename().string());
    }
    const auto info = ImageCompressor::readSourceInfo(input);
    const fs::path work = outputDirectory / (".quillory-work-" + Uuid::random().text());
    fs::create_directory(work);
    struct RemoveWork {
        fs::path path;
        ~RemoveWork() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } removeWork{work};
    const StagedOutput staged = MetadataStripper::stripMetadataOnly(input, info, work);
    fs::path placed;
    for (int attempt = 0;; ++attempt) {
        placed = OutputNaming::derivedURL(input, "_compressed", staged.fileExtension, outputDirectory);
        try {
            OutputNaming::moveWithoutOverwriting(staged.fileURL, placed);
            break;
        } catch (const FileError& error) {
            if (error.code() != FileError::Code::fileWriteFileExists || attempt >= 63) {
                throw;
            }
        }
    }
    json line{{"input", input.string()},
              {"output", placed.string()},
              {"type", info.typeIdentifier},
              {"inputBytes", FileSizing::byteCount(input)},
              {"outputBytes", FileSizing::byteCount(placed)}};
    line["metadata"] = staged.metadata;
    return line;
}

int runStrip(const std::vector<std::string>& arguments) {
    std::vector<fs::path> inputs;
    std::optional<fs::path> outputDirectory;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "-o" && i + 1 < arguments.size()) {
            outputDirectory = arguments[++i];
        } else {
            inputs.emplace_back(arguments[i]);
        }
    }
    if (!outputDirectory || inputs.empty()) {
        std::cerr << "usage: quillory-engine strip FILE... -o DIR\n";
        return 2;
    }
    int status = 0;
    for (const auto& input : inputs) {
        try {
            printJSONLine(stripOne(input, *outputDirectory).dump());
        } catch (...) {
            printJSONLine(errorJSON(input, std::current_exception()).dump());
            status = 1;
        }
    }
    return status;
}

int runInfo(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) {
        std::cerr << "usage: quillory-engine info FILE\n";
        return 2;
    }
    const fs::path input = arguments.front();
    try {
        const auto info = ImageCompressor::readSourceInfo(input);
        json line{{"input", input.string()},
                  {"type", info.typeIdentifier},
                  {"mimeType", info.type ? info.type->mimeType : ""},
                  {"frameCount", info.frameCount},
                  {"primaryIndex", info.primaryIndex},
                  {"orientation", info.orientation},
                  {"width", info.width},
                  {"height", info.height},
                  {"exifKeys", info.properties.exifKeys},
                  {"iptcKeys", info.properties.iptcKeys},
                  {"xmpPaths", info.properties.xmpPaths},
                  {"extraMetadata", info.properties.extraMetadata},
                  {"hasRemovableMetadata", MetadataStripper::hasRemovableMetadata(info.properties)}};
        printJSONLine(line.dump());
        return 0;
    } catch (...) {
        printJSONLine(errorJSON(input, std::current_exception()).dump());
        return 1;
    }
}

const Registration stripRegistration("strip", EngineCommand{"strip FILE... -o DIR", runStrip});
const Registration infoRegistration("info", EngineCommand{"info FILE", runInfo});

} // namespace
} // namespace quillory::runner

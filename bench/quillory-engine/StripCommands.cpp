// SPDX-License-Identifier: GPL-3.0-or-later
// Subcommands of the metadata stripper: "strip" is the strip-only preset of "compress"; "info" prints the
// source facts of an image.
#include "EngineCommand.h"

#include "FileError.h"
#include "FileSizing.h"
#include "Images/ImageCodec.h"
#include "Metadata/MetadataStripper.h"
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

// Provides two command handlers that take the arguments after the command name and return an exit
// status. One does no image work itself: it puts a preset name in front of its arguments and hands
// them to the registered compress command. The other reads a single file's properties into one
// JSON object, and a failure there goes through the function here, which rethrows the stored
// exception to sort it by type.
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
        // Such a line carries no message, so a reader of the output has to treat that key as
        // optional.
        line["error"] = error.what();
    }
    return line;
}

// The strip-only preset, run through the compressor like every other preset.
int runStrip(const std::vector<std::string>& arguments) {
    // The preset must come first: `strip a.png -o out` reaches compress as `imageStripExifOnly
    // a.png -o out`.
    std::vector<std::string> forwarded{"imageStripExifOnly"};
    forwarded.insert(forwarded.end(), arguments.begin(), arguments.end());
    // Looked up when the command runs, so the order in which commands are registered doesn't
    // matter.
    return commands().at("compress").run(forwarded);
}

int runInfo(const std::vector<std::string>& arguments) {
    // Status 2 is kept for wrong usage and prints no JSON; a file that can't be read gives an
    // error line and status 1.
    if (arguments.size() != 1) {
        std::cerr << "usage: quillory-engine info FILE\n";
        return 2;
    }
    const fs::path input = arguments.front();
    try {
        const auto info = ImageCodec::readSourceInfo(input);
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
        printJSONLine(line);
        return 0;
    } catch (...) {
        printJSONLine(errorJSON(input, std::current_exception()));
        return 1;
    }
}

const Registration stripRegistration("strip", runStrip);
const Registration infoRegistration("info", runInfo);

} // namespace
} // namespace quillory::runner

// SPDX-License-Identifier: GPL-3.0-or-later
// The runner's commands and how to call them. Kept apart from the commands themselves (which live in the
// runner's module with the engines), so that the runner can list them without loading any engine.
#pragma once

#include <string>
#include <string_view>

namespace quillory::runner {

struct CommandUsage {
    const char* name;
    const char* usage;
};

inline constexpr CommandUsage kCommandUsages[] = {
    {"beautify", "beautify FILE... -o DIR --preset ID --aspect A --corner C --padding P --shadow S"},
    {"compress", "compress PRESET FILE... -o DIR [--merge]"},
    {"cutout", "cutout FILE... -o DIR [--trim] [--white]"},
    {"info", "info FILE"},
    {"ocr", "ocr FILE...  (recognised lines as JSON)"},
    {"preview",
     "preview FILE... -o DIR --max-edge N [--preset ID --aspect A --corner C --padding P --shadow S]"},
    {"propose-name", "propose-name FILE...  (proposed names as JSON)"},
    {"rename", "rename FILE [--to NAME] --in-place|--copy -o DIR  (without --to: the proposed name)"},
    {"strip", "strip FILE... -o DIR"},
};

// The usage line of a command; empty for a name that is no command.
inline std::string usageOf(std::string_view name) {
    for (const CommandUsage& command : kCommandUsages) {
        if (name == command.name) {
            return command.usage;
        }
    }
    return {};
}

// The module with the commands, and its entry point: int(const char* command, int argc, char** argv), where
// argv holds the command's arguments.
inline constexpr const char* kCommandModule = "libquillory-engine-commands.so";
inline constexpr const char* kCommandEntryPoint = "quilloryRunEngineCommand";
using CommandEntryPoint = int (*)(const char* command, int argc, char** argv);

} // namespace quillory::runner

// SPDX-License-Identifier: GPL-3.0-or-later
// The runner's subcommands. Each source file of the runner's module registers its own with a static
// Registration, and CommandList.h says how each is called. Every result or error is printed as one JSON line.
#pragma once

#include "CommandList.h"
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quillory::runner {

struct EngineCommand {
    std::string usage; // e.g. "strip FILE... -o DIR"
    std::function<int(const std::vector<std::string>& arguments)> run;
};

std::map<std::string, EngineCommand>& commands();

struct Registration {
    Registration(const std::string& name, std::function<int(const std::vector<std::string>& arguments)> run) {
        commands().emplace(name, EngineCommand{usageOf(name), std::move(run)});
    }
};

// Prints one JSON object on its own line to standard output (thread-safe), as jsonText() writes it.
void printJSONLine(const nlohmann::json& line);

// `value` as compact JSON text. Linux file names need not be UTF-8, and a path printed must name the file:
// each byte of a text that is not part of valid UTF-8 is written as the escape \udcXX (XX: the byte), the
// lone low surrogate that Python's "surrogateescape" error handler makes of it, so `os.fsencode()` of the
// value read by `json.loads()` gives the path's bytes back. Valid UTF-8 is written as it is.
[[nodiscard]] std::string jsonText(const nlohmann::json& value);

} // namespace quillory::runner

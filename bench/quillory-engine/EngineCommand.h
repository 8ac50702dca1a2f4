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

// Prints one JSON object on its own line to standard output (thread-safe). Linux file names need not be
// UTF-8: texts that are not are written with replacement characters, so a name can never stop the output.
void printJSONLine(const nlohmann::json& line);

} // namespace quillory::runner

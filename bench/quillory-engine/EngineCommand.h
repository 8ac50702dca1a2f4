// SPDX-License-Identifier: GPL-3.0-or-later
// The runner's subcommands. Each source file of the runner's module registers its own with a static
// Registration, and CommandList.h says how each is called. Every result or error is printed as one JSON line.
#pragma once

#include "CommandList.h"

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

// Prints one JSON object on its own line to standard output (thread-safe).
void printJSONLine(const std::string& json);

} // namespace quillory::runner

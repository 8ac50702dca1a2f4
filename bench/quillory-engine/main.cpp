// SPDX-License-Identifier: GPL-3.0-or-later
// quillory-engine: drives the engines from the command line, for benchmarks and for trying things out.
#include "EngineCommand.h"
#include "ProcessShutdown.h"

#include <cstdio>
#include <iostream>
#include <mutex>

namespace quillory::runner {

std::map<std::string, EngineCommand>& commands() {
    static std::map<std::string, EngineCommand> registry;
    return registry;
}

void printJSONLine(const std::string& json) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(json.data(), 1, json.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace quillory::runner

int main(int argc, char** argv) {
    using namespace quillory::runner;
    if (argc < 2 || commands().find(argv[1]) == commands().end()) {
        std::cerr << "usage: quillory-engine COMMAND ARGUMENTS\ncommands:\n";
        for (const auto& [name, command] : commands()) {
            std::cerr << "  " << command.usage << "\n";
        }
        return 2;
    }
    const std::vector<std::string> arguments(argv + 2, argv + argc);
    // Work still queued or running when a command returns (or fails) must not outlive the libraries.
    return quillory::finishProcess(commands().at(argv[1]).run(arguments));
}

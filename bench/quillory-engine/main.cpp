// SPDX-License-Identifier: GPL-3.0-or-later
// quillory-engine: drives the engines from the command line, for benchmarks and for trying things out.
#include "EngineCommand.h"

#include <cstdio>
#include <iostream>
#include <mutex>

namespace quillory::runner {

std::map<std::string, EngineCommand>& commands() {
    static std::map<std::string, EngineCommand> registry;
    return registry;
}

void printJSONLine(const nlohmann::json& line) {
    const std::string json = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
    // Commands report their own failures; this is the last guard, so that no input ends the runner by an
    // uncaught exception.
    try {
        return commands().at(argv[1]).run(arguments);
    } catch (const std::exception& error) {
        printJSONLine(nlohmann::json{{"command", argv[1]}, {"error", error.what()}});
    } catch (...) {
        printJSONLine(nlohmann::json{{"command", argv[1]}, {"error", "unknown failure"}});
    }
    return 1;
}

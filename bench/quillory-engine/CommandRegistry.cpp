// SPDX-License-Identifier: GPL-3.0-or-later
// The runner's module: the command registry, JSON output, and the entry point the runner calls.
#include "CommandWatch.h"
#include "EngineCommand.h"
#include "ProcessShutdown.h"

#include <cstdio>
#include <mutex>

namespace quillory::runner {

std::map<std::string, EngineCommand>& commands() {
    static std::map<std::string, EngineCommand> registry;
    return registry;
}

void printJSONLine(const nlohmann::json& line) {
    for (const char* key : {"input", "file"}) {
        if (const auto named = line.find(key); named != line.end() && named->is_string()) {
            noteAnswered(named->get<std::string>());
        }
    }
    noteProgress();
    const std::string json = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(json.data(), 1, json.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace quillory::runner

extern "C" __attribute__((visibility("default"))) int quilloryRunEngineCommand(const char* command, int argc,
                                                                               char** argv) {
    using namespace quillory::runner;
    const auto found = commands().find(command);
    if (found == commands().end()) {
        std::fprintf(stderr, "quillory-engine: the module has no command %s\n", command);
        return 2;
    }
    // Commands report their own failures; this is the last guard, so that no input ends the runner by an
    // uncaught exception.
    int status = 1;
    try {
        const std::vector<std::string> arguments(argv, argv + argc);
        const CommandWatch watch(command, arguments); // the call time limit, SIGTERM and SIGINT
        status = found->second.run(arguments);
    } catch (const std::exception& error) {
        printJSONLine(nlohmann::json{{"command", command}, {"error", error.what()}});
    } catch (...) {
        printJSONLine(nlohmann::json{{"command", command}, {"error", "unknown failure"}});
    }
    // Work still queued or running when a command returns (or fails) must not outlive the libraries.
    return quillory::finishProcess(status);
}

// SPDX-License-Identifier: GPL-3.0-or-later
// quillory-engine: drives the engines from the command line, for benchmarks and for trying things out. The
// program itself links no engine: listing the commands costs nothing, and a command loads the runner's module
// (the commands with the engines and their media stacks) when it runs.
#include "CommandList.h"
#include "LoadableModule.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    using namespace quillory::runner;
    if (argc < 2 || usageOf(argv[1]).empty()) {
        std::fputs("usage: quillory-engine COMMAND ARGUMENTS\ncommands:\n", stderr);
        for (const CommandUsage& command : kCommandUsages) {
            std::fprintf(stderr, "  %s\n", command.usage);
        }
        return 2;
    }
    try {
        const auto run = reinterpret_cast<CommandEntryPoint>(
            quillory::LoadableModule::entryPoint(kCommandModule, kCommandEntryPoint));
        return run(argv[1], argc - 2, argv + 2);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quillory-engine: %s\n", error.what());
        return 1;
    }
}

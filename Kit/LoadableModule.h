// SPDX-License-Identifier: GPL-3.0-or-later
// Finding and loading the program's own modules (shared objects it opens at run time instead of linking) and
// helper programs (the engine worker): where they are in an installation and in a build tree. Modules are
// loaded once per process and never unloaded, since what they create (engines, threads) lives until the
// process ends. Needs nothing but the C library, so a program can load a module without first loading what
// the module carries.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quillory::LoadableModule {

// The folders a module is looked for in, in order: QUILLORY_MODULE_DIR when set, lib/quillory beside the
// program's bin folder (an installation), the program's own folder, and the build tree's module folder.
[[nodiscard]] std::vector<std::filesystem::path> searchPath();

// The first folder of searchPath() that holds a regular file `fileName`, joined with it; empty when none
// does.
[[nodiscard]] std::filesystem::path locate(const std::string& fileName);

// Loads the module `fileName` from the first folder that has it, once per process (thread-safe), and
// returns the address of its symbol `entryPoint`. Throws std::runtime_error naming what failed.
[[nodiscard]] void* entryPoint(const std::string& fileName, const char* entryPoint);

} // namespace quillory::LoadableModule

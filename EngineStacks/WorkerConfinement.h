// SPDX-License-Identifier: GPL-3.0-or-later
// Where the engine worker confines itself at start, before it reads a single file: what the kernel offers
// an unprivileged process (no new privileges, Landlock, a seccomp filter). Each layer the kernel refuses is
// reported and skipped, never fatal: the worker still runs, as it would without the layer.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quillory {

struct ConfinementReport {
    std::vector<std::string> active;  // layers in force
    std::vector<std::string> refused; // layers not in force, each with why
};

// Confines the calling process: writes only inside `writableFolders` (the staging root and the temporary
// folder), no network. Called once, before the engines are made.
[[nodiscard]] ConfinementReport confineWorker(const std::vector<std::filesystem::path>& writableFolders);

} // namespace quillory

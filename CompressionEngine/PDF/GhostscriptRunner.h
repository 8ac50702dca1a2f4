// SPDX-License-Identifier: GPL-3.0-or-later
// Runs ghostscript as a child process. A hostile or broken PDF can crash or hang the interpreter; as a child
// it takes only its own pass down with it, can be killed the moment the user cancels, and is bounded by a
// time limit, and dies with our process. Arguments go straight to exec as an argv array, never through a
// shell.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace quillory {

class GhostscriptRunner {
public:
    struct Options {
        std::string executable = "gs"; // looked up on PATH unless it contains a slash
        std::chrono::milliseconds timeLimit{std::chrono::minutes(2)};
    };

    explicit GhostscriptRunner(Options options) : options_(std::move(options)) {}

    // Runs the program with `arguments` (argv without the program name) and calls `onPage` with the number
    // of every page it starts ("Page N" on its output). Returns when it exited with status 0. The program
    // keeps its temporary files in `temporaryFolder` when one is given (the call's work folder): a child
    // killed part-way can't remove them, and there they go with the folder.
    // Throws CancellationError when `stop` is requested (the child is killed first), and
    // QuilloryError::encodingFailed with a "pdf: ghostscript ..." stage text (the tail of its error output
    // where there is one) when it cannot be started, runs past the time limit, crashes or fails.
    void run(const std::vector<std::string>& arguments, const std::stop_token& stop,
             const std::function<void(int page)>& onPage,
             const std::filesystem::path& temporaryFolder = {}) const;

private:
    Options options_;
};

} // namespace quillory

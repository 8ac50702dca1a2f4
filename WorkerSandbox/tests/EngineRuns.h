// SPDX-License-Identifier: GPL-3.0-or-later
// One real run of each engine that writes a file the user gets: an image compression, a cut-out, a beautify,
// a PDF and a video compression and a renamed copy, each with its small generated input. The sandbox, the write-failure and the
// file-mode tests run them in forked children, so each child makes its own inputs (libvips must not have
// started in the test process before a fork: its threads would not exist in the child).
#pragma once

#include "ProcessedArtifact.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace quillory::test {

struct EngineRun {
    const char* what;
    const char* inputName; // the user's file, as messages must name it
    std::function<void(const std::filesystem::path& input)> makeInput;
    std::function<ProcessedArtifact(const std::filesystem::path& input,
                                    const std::filesystem::path& outputDirectory)>
        run;
};

[[nodiscard]] std::vector<EngineRun> engineRuns();

// A text-only PDF that no pass makes smaller: its compression stages a copy of the input.
[[nodiscard]] EngineRun alreadyOptimalPDFRun();

} // namespace quillory::test

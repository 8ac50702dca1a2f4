// SPDX-License-Identifier: GPL-3.0-or-later
// Results leave the program (dragged into a file manager, which keeps their mode): every file an engine
// leaves in staging has the user's mode, 0666 less the umask the user had, also in a process that narrowed
// its own umask (the worker's sandbox sets 077); every folder it makes is 0700. Whatever mode the input had:
// copies of a file that can't be made smaller included. The test runs as root in CI; the modes are set and
// visible all the same.
#include "EngineRuns.h"
#include "PrivateFiles.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quillory {
namespace {

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(PrivateResults, EveryOutputHasTheUsersModeAndEveryFolderMadeForItIsPrivate) {
    const test::TestFolder folder;
    // The usual desktop umask, under which files come out 0644, kept as the sandbox keeps it before it
    // narrows this process's own.
    const mode_t previous = ::umask(022);
    PrivateFiles::keepUserUmask(::umask(077));
    std::vector<test::EngineRun> runs = test::engineRuns();
    runs.push_back(test::alreadyOptimalPDFRun());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto input = folder / "Inputs" / runs[i].inputName;
        std::filesystem::create_directories(input.parent_path());
        runs[i].makeInput(input);
        ::chmod(input.c_str(), 0600);
        const auto outputDirectory = folder / ("Session" + std::to_string(i)) / "Results";
        const ProcessedArtifact artifact = runs[i].run(input, outputDirectory);
        EXPECT_EQ(modeOf(artifact.outputURL), 0644u) << runs[i].what;
        EXPECT_EQ(modeOf(outputDirectory), 0700u) << runs[i].what;
        EXPECT_EQ(modeOf(outputDirectory.parent_path()), 0700u) << runs[i].what;
        if (i + 1 == runs.size()) {
            EXPECT_EQ(artifact.metadata.count(ArtifactMetadataKey::alreadyOptimal), 1u);
        }
    }
    ::umask(previous);
    PrivateFiles::keepUserUmask(previous);
}

} // namespace
} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
// The ghostscript child's life is bound to ours: a killed engine takes it along, and a program that can't be
// started is a clear error. A shell stands in for ghostscript, so no test depends on how long a PDF takes.
#include "PDF/GhostscriptRunner.h"
#include "QuilloryError.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace quillory;

namespace {

// True while `pid` runs; a zombie that nobody reaps has ended.
bool isRunning(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Polls `condition` every 20 ms for at most `limit`.
template <class Condition>
bool eventually(Condition condition, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

} // namespace

TEST(GhostscriptRunner, ChildEndsWhenTheEngineIsKilled) {
    const test::TestFolder folder;
    const auto pidFile = folder / "child.pid";
    const pid_t engine = ::fork();
    ASSERT_GE(engine, 0);
    if (engine == 0) {
        // The engine: runs a long child under the runner, until it is killed.
        const GhostscriptRunner runner({"/bin/sh", std::chrono::seconds(60)});
        try {
            runner.run({"-c", "echo $$ > '" + pidFile.string() + ".tmp' && mv '" + pidFile.string() +
                                  ".tmp' '" + pidFile.string() + "' && exec sleep 60"},
                       {}, [](int) {});
        } catch (...) {
        }
        ::_exit(0);
    }
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(pidFile); })) << "the child never started";
    const pid_t child = std::stoi(test::readFile(pidFile));
    EXPECT_TRUE(isRunning(child));
    ::kill(engine, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(engine, &status, 0), engine);
    EXPECT_TRUE(eventually([&] { return !isRunning(child); })) << "the child outlived the killed engine";
    if (isRunning(child)) {
        ::kill(child, SIGKILL);
    }
}

TEST(GhostscriptRunner, ProgramThatCannotStartIsAnEncodingFailure) {
    const GhostscriptRunner runner({"quillory-no-such-program", std::chrono::seconds(10)});
    try {
        runner.run({"-v"}, {}, [](int) {});
        FAIL() << "a missing program ran";
    } catch (const QuilloryError& error) {
        EXPECT_NE(std::string(error.what()).find("ghostscript not started"), std::string::npos)
            << error.what();
    }
}

// Ghostscript keeps temporary files where TMPDIR says; given the call's work folder, what a killed child
// leaves goes with that folder, and nothing is left in the shared temporary folder.
TEST(GhostscriptRunner, TemporaryFilesGoIntoTheGivenFolder) {
    const test::TestFolder folder;
    const auto work = folder / "work";
    std::filesystem::create_directory(work);
    const GhostscriptRunner runner({"/bin/sh", std::chrono::seconds(60)});
    runner.run(
        {"-c", "echo left > \"$TMPDIR/gs_leftover\""}, {}, [](int) {}, work);
    EXPECT_TRUE(std::filesystem::exists(work / "gs_leftover"));
    // Without a folder the child's environment is the process's own.
    ::setenv("QUILLORY_TEST_MARK", "kept", 1);
    runner.run({"-c", "echo \"$QUILLORY_TEST_MARK\" > '" + (folder / "mark").string() + "'"}, {}, [](int) {});
    ::unsetenv("QUILLORY_TEST_MARK");
    std::ifstream mark(folder / "mark");
    std::string text;
    std::getline(mark, text);
    EXPECT_EQ(text, "kept");
}

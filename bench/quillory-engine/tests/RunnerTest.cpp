// SPDX-License-Identifier: GPL-3.0-or-later
// The runner as a user starts it, on inputs that once ended it by an uncaught exception: file names that are
// not UTF-8 and output folders that can't be folders. Every command must end by itself with JSON lines and
// an exit status, and `preview` must write like every other command: never over a file, never through a link.
#include "TestFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <vips/vips.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using quillory::test::TestFolder;
namespace fs = std::filesystem;

struct RunnerRun {
    bool exited = false; // false: killed by a signal (an abort) or stopped at the time limit
    int status = -1;
    std::vector<nlohmann::json> lines;
    std::string output;
};

// Runs the runner with `arguments`, its output into a file; a run past the time limit is killed.
RunnerRun runEngine(const std::vector<std::string>& arguments, const fs::path& scratch) {
    const fs::path outputFile = scratch / "runner-output.txt";
    std::vector<std::string> all{QUILLORY_ENGINE_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& each : all) {
        argv.push_back(each.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    RunnerRun run;
    if (spawned != 0) {
        ADD_FAILURE() << "runner not started: " << spawned;
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the runner did not end";
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    run.output = quillory::test::readFile(outputFile);
    std::istringstream stream(run.output);
    for (std::string line; std::getline(stream, line);) {
        try {
            run.lines.push_back(nlohmann::json::parse(line));
        } catch (const nlohmann::json::exception&) {
            ADD_FAILURE() << "not a JSON line: " << line;
        }
    }
    return run;
}

// A small opaque picture, saved by libvips in the format of `name`'s extension.
void writePicture(const fs::path& path) {
    static const bool started = VIPS_INIT("runner-test") == 0;
    ASSERT_TRUE(started);
    VipsImage* image = nullptr;
    ASSERT_EQ(vips_xyz(&image, 48, 32, nullptr), 0);
    VipsImage* cast = nullptr;
    ASSERT_EQ(vips_cast_uchar(image, &cast, nullptr), 0);
    g_object_unref(image);
    ASSERT_EQ(vips_image_write_to_file(cast, path.c_str(), nullptr), 0) << vips_error_buffer();
    g_object_unref(cast);
}

bool anyLineHas(const RunnerRun& run, const std::string& key) {
    return std::any_of(run.lines.begin(), run.lines.end(),
                       [&](const nlohmann::json& line) { return line.contains(key); });
}

struct Command {
    const char* name;
    std::vector<std::string> before; // arguments before the input
    bool takesOutputFolder;
};

const std::vector<Command> kCommands = {
    {"compress", {"compress", "imageSmartLossless"}, true},
    {"strip", {"strip"}, true},
    {"info", {"info"}, false},
    {"cutout", {"cutout"}, true},
    {"beautify", {"beautify"}, true},
    {"preview", {"preview", "--max-edge", "64"}, true},
    {"ocr", {"ocr"}, false},
    {"propose-name", {"propose-name"}, false},
    {"rename", {"rename", "--to", "new.png", "--copy"}, true},
};

} // namespace

TEST(Runner, NamesThatAreNotUTF8AreReportedNotFatal) {
    const TestFolder folder;
    const fs::path input = folder / "photo\xff\xfe.png";
    writePicture(input);
    for (const Command& command : kCommands) {
        SCOPED_TRACE(command.name);
        std::vector<std::string> arguments = command.before;
        arguments.push_back(input.string());
        if (command.takesOutputFolder) {
            arguments.insert(arguments.end(),
                             {"-o", (folder / (std::string("out-") + command.name)).string()});
        }
        const RunnerRun run = runEngine(arguments, folder.path());
        EXPECT_TRUE(run.exited) << run.output;
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status;
        EXPECT_FALSE(run.lines.empty());
    }
    EXPECT_TRUE(fs::exists(input)) << "the input is never moved";
}

TEST(Runner, AnOutputFolderThatCannotBeOneIsAnErrorLine) {
    const TestFolder folder;
    const fs::path input = folder / "photo.png";
    writePicture(input);
    folder.write("taken", "a file, not a folder");
    fs::create_symlink(folder / "loop-b", folder / "loop-a");
    fs::create_symlink(folder / "loop-a", folder / "loop-b");
    for (const char* badFolder : {"taken", "loop-a"}) {
        for (const Command& command : kCommands) {
            if (!command.takesOutputFolder) {
                continue;
            }
            SCOPED_TRACE(std::string(command.name) + " -o " + badFolder);
            std::vector<std::string> arguments = command.before;
            arguments.insert(arguments.end(), {input.string(), "-o", (folder / badFolder).string()});
            const RunnerRun run = runEngine(arguments, folder.path());
            EXPECT_TRUE(run.exited) << run.output;
            EXPECT_EQ(run.status, 1);
            EXPECT_TRUE(anyLineHas(run, "error")) << run.output;
        }
    }
    EXPECT_EQ(quillory::test::readFile(folder / "taken"), "a file, not a folder");
    EXPECT_TRUE(fs::exists(input));
}

TEST(Runner, PreviewNeverWritesOverAFileOrThroughALink) {
    const TestFolder folder;
    const fs::path input = folder / "shot.png";
    writePicture(input);
    const fs::path notes = folder.write("notes.txt", "my notes");
    const fs::path out = folder / "out";
    fs::create_directories(out);
    fs::create_symlink(notes, out / "shot_preview.png");

    const RunnerRun run =
        runEngine({"preview", "--max-edge", "64", input.string(), "-o", out.string()}, folder.path());
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(quillory::test::readFile(notes), "my notes");
    ASSERT_EQ(run.lines.size(), 1U);
    const fs::path written = run.lines.front().value("output", "");
    EXPECT_EQ(written.parent_path(), out);
    EXPECT_NE(written.filename(), "shot_preview.png");
    EXPECT_FALSE(fs::is_symlink(written));

    // An existing file under the name stays as it was too.
    fs::remove(out / "shot_preview.png");
    folder.write("out/shot_preview.png", "an earlier preview");
    const RunnerRun again =
        runEngine({"preview", "--max-edge", "64", input.string(), "-o", out.string()}, folder.path());
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(quillory::test::readFile(out / "shot_preview.png"), "an earlier preview");
}

TEST(Runner, PreviewIntoAFolderItCannotWriteFails) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "folder permissions don't bind this user";
    }
    const TestFolder folder;
    const fs::path input = folder / "shot.png";
    writePicture(input);
    const fs::path out = folder / "locked";
    fs::create_directories(out);
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec);
    const RunnerRun run =
        runEngine({"preview", "--max-edge", "64", input.string(), "-o", out.string()}, folder.path());
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(anyLineHas(run, "error"));
    fs::permissions(out, fs::perms::owner_all);
}

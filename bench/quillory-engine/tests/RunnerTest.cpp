// SPDX-License-Identifier: GPL-3.0-or-later
// The runner as a user starts it, on inputs that once ended it by an uncaught exception: file names that are
// not UTF-8 and output folders that can't be folders. Every command must end by itself with JSON lines and
// an exit status, and `preview` must write like every other command: never over a file, never through a link.
#include "FileBuilders.h"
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

// Starts the runner with `arguments` and the variables `extra` added to the environment, its output into
// `scratch`/runner-output.txt. Returns its process id, or -1.
pid_t startEngine(const std::vector<std::string>& arguments, const fs::path& scratch,
                  const std::vector<std::string>& extra = {}) {
    const fs::path outputFile = scratch / "runner-output.txt";
    std::vector<std::string> all{QUILLORY_ENGINE_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& each : all) {
        argv.push_back(each.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables(extra);
    for (char** each = environ; *each != nullptr; ++each) {
        variables.emplace_back(*each);
    }
    std::vector<char*> envp;
    for (auto& each : variables) {
        envp.push_back(each.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "runner not started: " << spawned;
        return -1;
    }
    return pid;
}

RunnerRun waitForEngine(pid_t pid, const fs::path& scratch);

// Runs the runner with `arguments`, its output into a file; a run past the time limit is killed.
RunnerRun runEngine(const std::vector<std::string>& arguments, const fs::path& scratch) {
    const pid_t pid = startEngine(arguments, scratch);
    return pid < 0 ? RunnerRun{} : waitForEngine(pid, scratch);
}

RunnerRun waitForEngine(pid_t pid, const fs::path& scratch) {
    const fs::path outputFile = scratch / "runner-output.txt";
    RunnerRun run;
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
            // This parser refuses the lone surrogates that stand for bytes that are not UTF-8 (the
            // surrogateescape form): here they are read as the code points of those bytes.
            for (auto at = line.find("\\udc"); at != std::string::npos; at = line.find("\\udc", at)) {
                line.replace(at, 4, "\\u00");
            }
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
    {"compress", {"compress", "imageSmart"}, true},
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

// The text of `key`'s string value in a JSON line, unescaped byte for byte: \udcXX gives the byte XX back,
// as Python's surrogateescape does.
std::string rawString(const std::string& line, const std::string& key) {
    const std::string opening = "\"" + key + "\":\"";
    auto at = line.find(opening);
    if (at == std::string::npos) {
        return {};
    }
    std::string bytes;
    for (at += opening.size(); at < line.size() && line[at] != '"'; ++at) {
        if (line[at] != '\\') {
            bytes += line[at];
            continue;
        }
        const char escaped = line.at(++at);
        if (escaped == 'u') {
            const unsigned code = static_cast<unsigned>(std::stoul(line.substr(at + 1, 4), nullptr, 16));
            EXPECT_TRUE(code < 0x80 || (code >= 0xdc80 && code <= 0xdcff)) << line;
            bytes += static_cast<char>(code & 0xff);
            at += 4;
        } else {
            bytes += escaped == 'n' ? '\n' : escaped;
        }
    }
    return bytes;
}

// A name that is not UTF-8 is printed so that it can be used: the output path read back (as surrogateescape
// reads it) names the file written, and the input is the one given.
TEST(Runner, PathsThatAreNotUTF8ArePrintedByteForByte) {
    const TestFolder folder;
    const fs::path input = folder / "caf\xe9 \xff\"quoted\"\\.png";
    writePicture(input);
    const RunnerRun run =
        runEngine({"compress", "imageStripExifOnly", input.string(), "-o", (folder / "out\xfe").string()},
                  folder.path());
    ASSERT_TRUE(run.exited && run.status == 0) << run.output;
    const std::string line = run.output.substr(0, run.output.find('\n'));
    EXPECT_EQ(rawString(line, "input"), input.string());
    const fs::path output = rawString(line, "output");
    EXPECT_EQ(output.parent_path(), folder / "out\xfe");
    EXPECT_TRUE(fs::is_regular_file(output)) << line;
    EXPECT_NE(line.find("\\udce9"), std::string::npos) << "each byte that isn't UTF-8 escaped: " << line;
}

// The smart preset's former name still works on the command line, as the smart preset.
TEST(Runner, CompressTakesTheSmartPresetsFormerName) {
    const TestFolder folder;
    const fs::path input = folder / "photo.png";
    writePicture(input);
    for (const char* name : {"imageSmart", "imageSmartLossless"}) {
        SCOPED_TRACE(name);
        const RunnerRun run =
            runEngine({"compress", name, input.string(), "-o", (folder / name).string()}, folder.path());
        ASSERT_TRUE(run.exited) << run.output;
        EXPECT_EQ(run.status, 0) << run.output;
        ASSERT_EQ(run.lines.size(), 1U) << run.output;
        EXPECT_EQ(run.lines.front().value("preset", ""), "imageSmart");
    }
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

// Every action measures a picture by what its header declares before decoding anything: a 20000 x 20000 PNG
// and a JPEG of a few hundred bytes that declares 65000 x 65000 pixels are refused by each with the same
// reason, naming the file and its size, where Beautify and Cut Out once decoded them for a minute.
TEST(Runner, EveryActionRefusesAPictureOverThePixelBudgetFromItsHeader) {
    const TestFolder folder;
    folder.write("wide.png", quillory::test::declaredHugePNG(20000, 20000));
    writePicture(folder / "small.jpg");
    const std::string jpeg = quillory::test::readFile(folder / "small.jpg");
    folder.write("claims.jpg", quillory::test::declaringJPEGSize(jpeg, 65000, 65000));
    ASSERT_LT(fs::file_size(folder / "claims.jpg"), 2048U);
    const std::vector<std::vector<std::string>> actions = {
        {"compress", "imageSmart"},
        {"compress", "imageWebP"},
        {"compress", "imageExtreme"},
        {"cutout"},
        {"beautify"},
        {"propose-name"},
    };
    const std::tuple<const char*, const char*, const char*> files[] = {
        {"wide.png", "fileTooLarge(wide.png)[picturePixels 20000 20000]",
         "wide.png is too large to process (20000 x 20000 pixels; at most 250 megapixels)."},
        {"claims.jpg", "fileTooLarge(claims.jpg)[picturePixels 65000 65000]",
         "claims.jpg is too large to process (65000 x 65000 pixels; at most 250 megapixels)."},
    };
    for (const auto& action : actions) {
        for (const auto& [name, diagnostic, message] : files) {
            SCOPED_TRACE(action.front() + (action.size() > 1 ? " " + action[1] : "") + " " + name);
            std::vector<std::string> arguments = action;
            arguments.push_back((folder / name).string());
            if (action.front() != "propose-name") {
                arguments.insert(arguments.end(), {"-o", (folder / "out").string()});
            }
            const RunnerRun run = runEngine(arguments, folder.path());
            EXPECT_EQ(run.status, 1) << run.output;
            ASSERT_EQ(run.lines.size(), 1U) << run.output;
            // The commands print the diagnostic and the user's message under keys of their own.
            EXPECT_NE(run.output.find(diagnostic), std::string::npos) << run.output;
            if (action.front() != "propose-name") {
                EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
            }
        }
    }
    EXPECT_EQ(quillory::test::readFile(folder / "claims.jpg").size(), fs::file_size(folder / "claims.jpg"));
    EXPECT_FALSE(fs::exists(folder / "out") && !fs::is_empty(folder / "out")) << "nothing is written";
}

namespace {

// A flat picture of `side` x `side` pixels as PNG: quick to write, a few seconds of decoding and encoding.
void writeLargePicture(const fs::path& path, int side) {
    static const bool started = VIPS_INIT("runner-test") == 0;
    ASSERT_TRUE(started);
    VipsImage* black = nullptr;
    ASSERT_EQ(vips_black(&black, side, side, "bands", 3, nullptr), 0);
    VipsImage* cast = nullptr;
    ASSERT_EQ(vips_cast_uchar(black, &cast, nullptr), 0);
    g_object_unref(black);
    ASSERT_EQ(vips_pngsave(cast, path.c_str(), "compression", 1, nullptr), 0) << vips_error_buffer();
    g_object_unref(cast);
}

std::vector<std::string> workFoldersIn(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().filename().string().rfind(".quillory-work-", 0) == 0) {
            found.push_back(entry.path().filename().string());
        }
    }
    return found;
}

} // namespace

// The runner holds its calls to the application's time limit: a call without progress past it is stopped,
// reported for the file, and leaves nothing behind. (The limit is set far below the work here.)
TEST(Runner, ACallPastTheTimeLimitIsStoppedAndLeavesNothing) {
    const TestFolder folder;
    writeLargePicture(folder / "large.png", 8000);
    fs::create_directories(folder / "out");
    const pid_t pid = startEngine(
        {"compress", "imageWebP", (folder / "large.png").string(), "-o", (folder / "out").string()},
        folder.path(), {"QUILLORY_CALL_TIME_LIMIT=0.2"});
    ASSERT_GT(pid, 0);
    const RunnerRun run = waitForEngine(pid, folder.path());
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 1) << run.output;
    ASSERT_EQ(run.lines.size(), 1U) << run.output;
    EXPECT_EQ(run.lines.front().value("error", ""), "processingTimeExceeded(large.png)") << run.output;
    EXPECT_EQ(run.lines.front().value("message", ""), "large.png took too long to process and was stopped.");
    EXPECT_TRUE(fs::is_empty(folder / "out")) << "no work folder, no partial output";
}

// SIGTERM and SIGINT end a run as they end the application: its work folders go with it.
TEST(Runner, ASignalEndsTheRunWithoutLeavingWorkFolders) {
    const TestFolder folder;
    writeLargePicture(folder / "large.png", 8000);
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const fs::path out = folder / ("out-" + std::to_string(signal));
        fs::create_directories(out);
        const pid_t pid = startEngine(
            {"compress", "imageWebP", (folder / "large.png").string(), "-o", out.string()}, folder.path());
        ASSERT_GT(pid, 0);
        // Bounded only to catch a hang: the work folder is made before anything is decoded.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (workFoldersIn(out).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(workFoldersIn(out).empty());
        ::kill(pid, signal);
        const RunnerRun run = waitForEngine(pid, folder.path());
        EXPECT_TRUE(run.exited) << "ended by the signal's default action";
        EXPECT_EQ(run.status, 128 + signal);
        EXPECT_TRUE(workFoldersIn(out).empty());
        EXPECT_TRUE(fs::is_empty(out));
    }
}

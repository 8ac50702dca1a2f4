// SPDX-License-Identifier: GPL-3.0-or-later
// The real worker program, started as the application starts it: it serves the engines, ends itself once
// idle for its limit (the next call starts a new one), and refuses to run without its socket.
#include "EngineWorkerClient.h"

#include "BoundedWait.h"
#include "LoadableModule.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

using namespace quillory;
using namespace quillory::test;

namespace {

// An 8 x 8 RGB picture.
const std::string kPicture("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x08"
                           "\x00\x00\x00\x08\x08\x02\x00"
                           "\x00\x00\x4b\x6d\x29\xdc\x00\x00\x00\x6a\x49\x44\x41\x54\x78\xda\x15\x8c\x41\x11"
                           "\x00\x41\x0c\xc2\xaa\xa4\x4a"
                           "\x50\x12\x25\x55\x82\x12\x94\xa0\xe8\xf6\x78\x92\x4c\x66\x86\x1d\x34\x30\xdc\xe0"
                           "\x21\x43\x87\x99\x65\x17\x2d"
                           "\x2c\xb7\x78\xc9\xd2\x7d\x40\xac\x90\x40\x9c\xb0\x88\xa8\x1e\xf8\xd5\x77\xfe\x3b"
                           "\x30\x04\xfa\xc2\x73\xec\xa1"
                           "\xfb\xef\x3b\x7c\xe4\xe8\x3d\x60\xd6\xc8\xbf\x7c\xc6\x26\xa6\x7e\x20\x6c\x50\xfe"
                           "\xc4\x05\x87\x84\xe6\x81\xb2"
                           "\x45\xfd\xc3\x57\x5c\x52\x5a\x3e\x03\x7f\x4b\x01\x1b\x02\x6a\x45\x00\x00\x00\x00"
                           "\x49\x45\x4e\x44\xae\x42\x60"
                           "\x82",
                           163);

// Runs one compress call and turns its completion callback into a returned outcome, so the tests
// can read as plain steps. The input path serves three times: as an argument of the operation, as
// the source of the displayed file name, and in the list of inputs.
Outcome<ProcessedArtifact> strip(EngineWorkerClient& client, const std::filesystem::path& input,
                                 const std::filesystem::path& output) {
    return boundedOutcome<ProcessedArtifact>([&](Completion<ProcessedArtifact> done) {
        client.call(EngineOperations::compress,
                    std::tuple(input, CompressionPreset::imageStripExifOnly, output),
                    CallFacts{input.filename().string(), {input}, output}, {}, {}, std::move(done));
    });
}

} // namespace

// Proves the restart by counting: the first call starts one worker, the 0.2 second limit ends it,
// and the second call has to start another.
TEST(WorkerProcess, EndsItselfWhenIdleAndTheNextCallStartsANewOne) {
    ::setenv("QUILLORY_WORKER_IDLE_SECONDS", "0.2", 1);
    // Declared before the client, so it is destroyed after it: the folder outlasts the client that
    // was built on its path.
    const TestFolder folder;
    const auto picture = folder.write("photo.png", kPicture);
    EngineWorkerClient client(EngineWorkerClient::standard(folder.path()));

    const auto first = strip(client, picture, folder / "out");
    // The assertion ends the test on a failure, because std::get<ProcessedArtifact> below would
    // throw on an outcome that holds a Failure.
    ASSERT_TRUE(succeeded(first)) << std::get<Failure>(first).description;
    EXPECT_TRUE(std::filesystem::exists(std::get<ProcessedArtifact>(first).outputURL));
    EXPECT_EQ(test::readFile(picture), kPicture);
    // Without this wait the second call could still reach the first worker, and the count below
    // would stay at 1.
    awaitTrue([&] { return !client.workerProcess(); }, "the idle worker to end");

    const auto second = strip(client, picture, folder / "out");
    ASSERT_TRUE(succeeded(second)) << std::get<Failure>(second).description;
    EXPECT_EQ(client.startedWorkerCount(), 2u);
    ::unsetenv("QUILLORY_WORKER_IDLE_SECONDS");
}

// Spawns the program directly rather than through the client, so that its exit status can be read.
// The four cases are no arguments, a flag without its value, a value that is no number, and an
// unknown flag.
TEST(WorkerProcess, RefusesToRunWithoutItsSocket) {
    const std::filesystem::path program = LoadableModule::locate("quillory-engine-worker");
    ASSERT_FALSE(program.empty());
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"--socket-fd"}, {"--socket-fd", "three"}, {"--bogus", "1"}}) {
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        // posix_spawn takes no argument count: the null pointer marks the end of the list.
        argv.push_back(nullptr);
        pid_t process = 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 2 is the child's standard error, so its complaints stay out of the test's
        // output.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(::posix_spawn(&process, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ASSERT_EQ(::waitpid(process, &status, 0), process);
        // WIFEXITED comes first so that a crash by signal doesn't pass as a refusal. The printed
        // number is the size of the failing argument list.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << arguments.size();
    }
}

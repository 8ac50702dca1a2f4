// SPDX-License-Identifier: GPL-3.0-or-later
// The client over workers that live on threads of the test (FakeWorkers.h): answers reach their calls,
// a crash fails only the input that crashes a worker again, cancels and time budgets end a worker that
// does not answer, inputs go as open files so one worker serves every folder, and nothing a worker sends can
// crash the application or make it take a path outside the call's folder.
#include "FakeWorkers.h"

#include "TestFolder.h"
#include "WireFrame.h"
#include "WireMessage.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <future>

using namespace quillory;
using namespace quillory::test;

namespace {

using Result = Outcome<ProcessedArtifact>;

// Starts a compress call on `name` (a file the test writes) and gives its outcome as a future.
class Calls {
public:
    Calls(EngineWorkerClient& client, const TestFolder& folder) : client_(client), folder_(folder) {}

    std::future<Result> compress(const std::string& name, std::stop_token stop = {},
                                 ProgressHandler progress = {}) {
        return compressAt("in/" + name, std::move(stop), std::move(progress));
    }

    // The same for a file at `relative` in the test's folder.
    std::future<Result> compressAt(const std::string& relative, std::stop_token stop = {},
                                   ProgressHandler progress = {}) {
        const auto input = folder_.write(relative, "pixels");
        const std::string name = input.filename().string();
        auto promise = std::make_shared<std::promise<Result>>();
        auto future = promise->get_future();
        client_.call(EngineOperations::compress,
                     std::tuple(input, CompressionPreset::imageStripExifOnly, outputDirectory()),
                     CallFacts{name, {input}, outputDirectory()}, std::move(progress), std::move(stop),
                     [promise](Result outcome) { promise->set_value(std::move(outcome)); });
        return future;
    }

    [[nodiscard]] std::filesystem::path outputDirectory() const { return folder_ / "out"; }

private:
    EngineWorkerClient& client_;
    const TestFolder& folder_;
};

std::optional<QuilloryError::Case> errorCase(const Result& outcome) {
    if (succeeded(outcome) || !std::get<Failure>(outcome).error) {
        return std::nullopt;
    }
    return std::get<Failure>(outcome).error->errorCase();
}

bool cancelled(const Result& outcome) {
    return !succeeded(outcome) && std::get<Failure>(outcome).isCancellation();
}

} // namespace

TEST(EngineWorkerClient, AnswersReachTheirCalls) {
    TestFolder folder;
    FakeWorkers workers;
    EngineWorkerClient client(workers.settings());
    Calls calls(client, folder);

    std::atomic<double> lastProgress{-1};
    auto done = calls.compress("a.ok.png", {}, [&](double fraction) { lastProgress = fraction; });
    auto failed = calls.compress("b.fail.png");
    const Result result = await(done, "a successful call");
    ASSERT_TRUE(succeeded(result)) << std::get<Failure>(result).description;
    EXPECT_EQ(std::get<ProcessedArtifact>(result).outputURL, calls.outputDirectory() / "a.ok_done.txt");
    EXPECT_EQ(lastProgress.load(), 0.5);
    const Result failure = await(failed, "a failing call");
    EXPECT_EQ(errorCase(failure), QuilloryError::Case::imageDecodingFailed);
    EXPECT_EQ(std::get<Failure>(failure).description, "Couldn't open b.fail.png as an image.");

    // A result far larger than a message: it travels in a memory file.
    const auto preview = boundedOutcome<std::vector<std::uint8_t>>([&](auto complete) {
        client.call(EngineOperations::beautifyPreview,
                    std::tuple(folder.write("shot.png", "pixels"),
                               BeautifyConfig{"aurora_indigo", BeautifyAspectRatio::automatic,
                                              CornerRadiusLevel::medium, 0.1, 0.5},
                               double(3 << 20)),
                    CallFacts{"shot.png", {}, std::nullopt}, {}, {}, complete);
    });
    ASSERT_TRUE(succeeded(preview));
    EXPECT_EQ(std::get<0>(preview).size(), std::size_t{3} << 20);
    EXPECT_EQ(client.startedWorkerCount(), 1u);
}

// A crash while several bodies run: any of them may have caused it, so each goes again alone; only the
// one that brings a worker down a second time fails. (Before, every begun call failed with it: 4 of 21.)
TEST(EngineWorkerClient, OnlyTheInputThatCrashesAWorkerAgainFails) {
    TestFolder folder;
    FakeWorkers workers(4);
    EngineWorkerClient client(workers.settings());
    Calls calls(client, folder);

    std::vector<std::future<Result>> others;
    for (const char* name : {"a.wait.png", "b.wait.png", "c.wait.png"}) {
        others.push_back(calls.compress(name));
    }
    awaitTrue([&] { return client.runningInputs().size() == 3; }, "three bodies to begin");
    auto crashing = calls.compress("photo.crash.png");
    for (int i = 0; i < 17; ++i) {
        others.push_back(calls.compress("photo" + std::to_string(i) + ".ok.png"));
    }
    // The three suspects that wait go first, one at a time, in the second worker.
    awaitTrue([&] { return workers.started() >= 2; }, "the second worker");
    workers.release();

    const Result crashed = await(crashing, "the crashing call");
    EXPECT_EQ(errorCase(crashed), QuilloryError::Case::engineStopped);
    EXPECT_EQ(std::get<Failure>(crashed).description, "The engine stopped while processing photo.crash.png");
    int failed = 0;
    for (auto& other : others) {
        const Result result = await(other, "a call that did not crash");
        failed += !succeeded(result);
        EXPECT_TRUE(succeeded(result)) << std::get<Failure>(result).description;
    }
    std::cout << "21 calls, one crashing: " << failed + 1 << " failed\n";
    EXPECT_EQ(client.startedWorkerCount(), 3u) << "the first, the one the crash killed again, the next";
}

// The one call that had begun is retried alone, crashes again and fails; the calls behind it, never begun,
// go on.
TEST(EngineWorkerClient, ACrashFailsTheCallThatCrashesTwiceAndTheOthersGoToANewWorker) {
    TestFolder folder;
    FakeWorkers workers;
    EngineWorkerClient client(workers.settings());
    Calls calls(client, folder);

    auto crashing = calls.compress("photo.crash.png");
    std::vector<std::future<Result>> others;
    for (const char* name : {"a.ok.png", "b.ok.png", "c.ok.png"}) {
        others.push_back(calls.compress(name));
    }
    const Result crashed = await(crashing, "the crashing call");
    EXPECT_EQ(errorCase(crashed), QuilloryError::Case::engineStopped);
    for (auto& other : others) {
        const Result result = await(other, "a call that had not begun");
        EXPECT_TRUE(succeeded(result)) << std::get<Failure>(result).description;
    }
    EXPECT_EQ(client.startedWorkerCount(), 3u);
}

TEST(EngineWorkerClient, WhatADeadWorkerLeftIsRemovedBeforeTheNextOneStarts) {
    TestFolder folder;
    FakeWorkers workers;
    EngineWorkerClient client(workers.settings());
    Calls calls(client, folder);

    auto partial = calls.compress("movie.partial.mp4");
    auto next = calls.compress("next.ok.png");
    EXPECT_EQ(errorCase(await(partial, "the call that died half-way")), QuilloryError::Case::engineStopped);
    ASSERT_TRUE(succeeded(await(next, "the call after it")));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(calls.outputDirectory())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"next.ok_done.txt"});
}

TEST(EngineWorkerClient, CancelledCallsAreAnsweredOrEndTheWorkerAfterTheGrace) {
    TestFolder folder;
    FakeWorkers workers;
    auto settings = workers.settings();
    settings.cancelGrace = std::chrono::milliseconds(200);
    EngineWorkerClient client(std::move(settings));
    Calls calls(client, folder);

    // A body that stops when asked: the same worker answers.
    std::stop_source waiting;
    auto polite = calls.compress("a.wait.png", waiting.get_token());
    awaitTrue([&] { return client.runningInputs() == std::vector<std::string>{"a.wait.png"}; },
              "the call to begin");
    waiting.request_stop();
    EXPECT_TRUE(cancelled(await(polite, "the cancelled call")));

    // A body that ignores the cancel: after the grace the worker is ended; the call behind it (sent, not
    // begun) goes to the next worker.
    std::stop_source hanging;
    auto stubborn = calls.compress("b.hang.png", hanging.get_token());
    auto behind = calls.compress("c.ok.png");
    awaitTrue([&] { return client.runningInputs() == std::vector<std::string>{"b.hang.png"}; },
              "the hang to begin");
    hanging.request_stop();
    EXPECT_TRUE(cancelled(await(stubborn, "the call that ignored its cancel")));
    EXPECT_TRUE(succeeded(await(behind, "the call behind it")));
    EXPECT_EQ(client.startedWorkerCount(), 2u);

    // A call cancelled before it was ever sent completes at once.
    std::stop_source early;
    early.request_stop();
    EXPECT_TRUE(cancelled(await(calls.compress("d.ok.png", early.get_token()), "a call cancelled up front")));
}

TEST(EngineWorkerClient, ACallOverItsTimeBudgetFailsAndEndsTheWorker) {
    TestFolder folder;
    FakeWorkers workers;
    auto settings = workers.settings();
    settings.callTimeLimit = std::chrono::milliseconds(200);
    EngineWorkerClient client(std::move(settings));
    Calls calls(client, folder);

    const Result result = await(calls.compress("bomb.hang.pdf"), "the call over budget");
    EXPECT_EQ(errorCase(result), QuilloryError::Case::processingTimeExceeded);
    EXPECT_EQ(std::get<Failure>(result).description,
              "bomb.hang.pdf took too long to process and was stopped.");
    EXPECT_TRUE(client.runningInputs().empty());
}

// Two calls stalled on the same file: when the first runs over its budget, the second is not sent to a new
// worker to stall there for another budget. (Before, it was, and failed only a budget later.)
TEST(EngineWorkerClient, CallsStalledOnTheInputThatRanOverItsBudgetAreNotSentAgain) {
    TestFolder folder;
    FakeWorkers workers(2);
    auto settings = workers.settings();
    // Long enough for the second call to begin before the first runs over (on a loaded machine too).
    settings.callTimeLimit = std::chrono::seconds(2);
    EngineWorkerClient client(std::move(settings));
    Calls calls(client, folder);

    auto first = calls.compress("bomb.hang.pdf");
    awaitTrue([&] { return client.runningInputs().size() == 1; }, "the first call to begin");
    auto second = calls.compress("bomb.hang.pdf");
    awaitTrue([&] { return client.runningInputs().size() == 2; }, "the second call to begin");
    EXPECT_EQ(errorCase(await(first, "the first call")), QuilloryError::Case::processingTimeExceeded);
    EXPECT_EQ(errorCase(await(second, "the second call")), QuilloryError::Case::processingTimeExceeded);
    EXPECT_EQ(client.startedWorkerCount(), 1u) << "nothing went to a second worker";
}

// Inputs go to the worker as files opened here: one worker serves every folder, the engine works on a copy
// of the file and the result names the user's file. What can't be opened as a regular file fails at once,
// without waiting (a FIFO with no writer) and without a worker.
TEST(EngineWorkerClient, InputsGoAsOpenFilesSoOneWorkerServesEveryFolder) {
    TestFolder folder;
    FakeWorkers workers(2);
    EngineWorkerClient client(workers.settings());
    Calls calls(client, folder);

    auto running = calls.compressAt("in/a.wait.png");
    awaitTrue([&] { return client.runningInputs().size() == 1; }, "the first call to begin");
    auto elsewhere = calls.compressAt("other/b.ok.png");
    workers.release();
    for (auto [future, input] :
         {std::pair{&running, "in/a.wait.png"}, std::pair{&elsewhere, "other/b.ok.png"}}) {
        const Result result = await(*future, "a call");
        ASSERT_TRUE(succeeded(result)) << std::get<Failure>(result).description;
        EXPECT_EQ(std::get<ProcessedArtifact>(result).sourceURL, folder / input);
    }
    EXPECT_EQ(client.startedWorkerCount(), 1u);

    std::filesystem::create_directories(folder / "odd");
    ASSERT_EQ(::mkfifo((folder / "odd" / "pipe.png").c_str(), 0600), 0);
    for (const char* odd : {"odd/missing.png", "odd/pipe.png", "odd"}) {
        SCOPED_TRACE(odd);
        const std::filesystem::path input = folder / odd;
        const auto failed = boundedOutcome<ProcessedArtifact>([&](Completion<ProcessedArtifact> done) {
            client.call(EngineOperations::compress,
                        std::tuple(input, CompressionPreset::imageStripExifOnly, calls.outputDirectory()),
                        CallFacts{input.filename().string(), {input}, calls.outputDirectory()}, {}, {},
                        std::move(done));
        });
        EXPECT_EQ(errorCase(failed), QuilloryError::Case::fileNotReadable);
    }
    EXPECT_EQ(client.startedWorkerCount(), 1u);
}

TEST(EngineWorkerClient, AResultOutsideTheCallsFolderIsRefused) {
    TestFolder folder;
    FakeWorkers workers;
    EngineWorkerClient client(workers.settings());
    Calls calls(client, folder);

    const Result stray = await(calls.compress("x.stray.png"), "the stray answer");
    EXPECT_EQ(errorCase(stray), QuilloryError::Case::engineStopped);
    EXPECT_TRUE(succeeded(await(calls.compress("y.ok.png"), "a call to the next worker")));
    EXPECT_EQ(client.startedWorkerCount(), 2u);
}

// Workers that answer with garbage, or die before answering anything, never take the application down:
// such a worker is ended, and one that never answers fails its calls after a few tries instead of being
// started for ever.
TEST(EngineWorkerClient, MisbehavingWorkersAreEndedWithoutHarm) {
    struct Behaviour {
        const char* name;
        std::function<void(int socket)> act;
    };
    auto sendRaw = [](int socket, std::vector<std::uint8_t> bytes) {
        (void)::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    };
    auto answer = [](int socket, const wire::Message& message) {
        (void)wire::sendFrame(socket, wire::makeFrame(wire::encode(message)));
    };
    const std::vector<Behaviour> behaviours{
        {"dies at once", [](int) {}},
        {"sends no frame",
         [&](int socket) {
             sendRaw(socket, {0x01, 0x02});
         }},
        {"sends no message",
         [&](int socket) {
             (void)wire::sendFrame(socket, wire::makeFrame(std::vector<std::uint8_t>{0xff, 0xff}));
         }},
        {"sends a call",
         [&](int socket) { answer(socket, wire::Message::call(1, "x", nlohmann::json::array())); }},
        {"answers with the wrong type",
         [&](int socket) {
             answer(socket, wire::Message::started(1));
             answer(socket, wire::Message::result(1, "not an artifact"));
         }},
        {"answers with a failure that is none",
         [&](int socket) { answer(socket, wire::Message::failure(1, nlohmann::json::array())); }},
    };
    for (const Behaviour& behaviour : behaviours) {
        SCOPED_TRACE(behaviour.name);
        TestFolder folder;
        std::vector<std::thread> threads;
        EngineWorkerClient::Settings settings;
        settings.callTimeLimit = std::chrono::hours(1);
        settings.start = [&] {
            int ends[2];
            EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends), 0);
            threads.emplace_back([theirs = ends[1], act = behaviour.act] {
                // Reads the call (when one comes), misbehaves, and goes.
                pollfd watched{theirs, POLLIN, 0};
                (void)::poll(&watched, 1, 1000);
                (void)wire::receiveFrame(theirs);
                act(theirs);
                ::close(theirs);
            });
            return WorkerConnection{FileDescriptor(ends[0]), std::nullopt};
        };
        {
            EngineWorkerClient client(std::move(settings));
            Calls calls(client, folder);
            const Result result = await(calls.compress("a.png"), "the call");
            EXPECT_EQ(errorCase(result), QuilloryError::Case::engineStopped);
            EXPECT_LE(client.startedWorkerCount(), 3u);
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
}

TEST(EngineWorkerClient, ShutdownCancelsEveryCallAndRefusesNewOnes) {
    TestFolder folder;
    FakeWorkers workers;
    EngineWorkerClient client(workers.settings());
    Calls calls(client, folder);

    auto running = calls.compress("a.hang.png");
    auto queued = calls.compress("b.ok.png");
    awaitTrue([&] { return !client.runningInputs().empty(); }, "the first call to begin");
    client.shutdown();
    EXPECT_TRUE(cancelled(await(running, "the running call")));
    EXPECT_TRUE(cancelled(await(queued, "the queued call")));
    EXPECT_TRUE(cancelled(await(calls.compress("c.ok.png"), "a call after shutdown")));
}

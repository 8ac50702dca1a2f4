// SPDX-License-Identifier: GPL-3.0-or-later
// Workers without a process of their own, for the client's tests: each start makes a socket pair and a
// WorkerServer on a thread of the test, serving a compressor whose behaviour each input's name chooses
// ("a.ok.png" succeeds, "fail" fails, "wait" waits for its cancel, "hang" ignores it, "crash" and "partial"
// end the worker as a crash would, "stray" answers with an output outside its folder). At most one body
// runs at a time in each worker unless a test asks for more, so which calls have begun when a worker dies
// is known.
#pragma once

#include "BoundedWait.h"
#include "Cancellation.h"
#include "EngineWorkerClient.h"
#include "WorkFolder.h"
#include "WorkerLeftovers.h"
#include "WorkerServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>

#include <condition_variable>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace quillory::test {

class FakeWorkers {
public:
    // `concurrency`: how many bodies a worker runs at once.
    explicit FakeWorkers(int concurrency = 1) : concurrency_(concurrency) {}
    ~FakeWorkers() {
        release();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }
    FakeWorkers(const FakeWorkers&) = delete;
    FakeWorkers& operator=(const FakeWorkers&) = delete;

    // Client settings that start fake workers; no time budget unless a test sets one.
    EngineWorkerClient::Settings settings() {
        EngineWorkerClient::Settings settings;
        settings.start = [this] { return start(); };
        settings.callTimeLimit = std::chrono::hours(1);
        settings.removeLeftovers = [](std::optional<pid_t>,
                                      const std::vector<std::filesystem::path>& outputDirectories) {
            removeWorkerLeftovers(outputDirectories);
        };
        return settings;
    }

    // Lets every body that waits on the test go on.
    void release() {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

    [[nodiscard]] int started() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(threads_.size());
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable_any changed;
        bool released = false;

        void waitForRelease(const std::stop_token& stop, bool honourStop) {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, honourStop ? stop : std::stop_token(), kWaitLimit,
                             [&] { return released; });
        }
    };

    WorkerConnection start() {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends), 0);
        FileDescriptor ours(ends[0]);
        const int theirs = ends[1];
        const int flags = ::fcntl(theirs, F_GETFL);
        ::fcntl(theirs, F_SETFL, flags & ~O_NONBLOCK);
        auto state = state_;
        std::lock_guard lock(mutex_);
        threads_.emplace_back([state, theirs, permits = std::make_shared<AsyncSemaphore>(concurrency_)] {
            WorkerServer::Options options;
            options.idleLimit = std::chrono::hours(1);
            // A crash: the worker's end of the socket goes at once, and the body never comes back.
            options.beforeBody = [state, theirs](const std::string& name) {
                if (name.find("crash") != std::string::npos) {
                    ::shutdown(theirs, SHUT_RDWR);
                    state->waitForRelease({}, false);
                }
            };
            WorkerServer server(FileDescriptor(theirs), options);
            server.serve(EngineOperations::compress,
                         [state, theirs, permits](const std::filesystem::path& input, CompressionPreset,
                                                  const std::filesystem::path& outputDirectory, auto reply) {
                             runGated<ProcessedArtifact>(
                                 permits, ThreadPool::shared(), reply.stop(),
                                 [state, theirs, input, outputDirectory,
                                  progress = reply.progress()](std::stop_token stop) {
                                     return body(*state, theirs, input, outputDirectory, progress, stop);
                                 },
                                 reply.done());
                         });
            server.serve(EngineOperations::beautifyPreview,
                         [](const std::filesystem::path&, const BeautifyConfig&, double maxEdge, auto reply) {
                             runDetachedCancellable<std::vector<std::uint8_t>>(
                                 ThreadPool::shared(), reply.stop(),
                                 [size = static_cast<std::size_t>(maxEdge)](std::stop_token) {
                                     return std::vector<std::uint8_t>(size, 0x42);
                                 },
                                 reply.done());
                         });
            (void)server.run();
        });
        return WorkerConnection{std::move(ours), std::nullopt};
    }

    static ProcessedArtifact body(State& state, int socket, const std::filesystem::path& input,
                                  const std::filesystem::path& outputDirectory,
                                  const ProgressHandler& progress, const std::stop_token& stop) {
        const std::string name = input.filename().string();
        if (name.find("crash") != std::string::npos) {
            throw CancellationError(); // the worker is gone: nothing of the body happens
        }
        std::filesystem::create_directories(outputDirectory);
        if (name.find("fail") != std::string::npos) {
            throw QuilloryError::imageDecodingFailed(name);
        }
        if (name.find("wait") != std::string::npos || name.find("hang") != std::string::npos) {
            state.waitForRelease(stop, name.find("wait") != std::string::npos);
            checkCancellation(stop);
        }
        if (name.find("partial") != std::string::npos) {
            const auto workFolder = outputDirectory / (std::string(WorkFolder::kPrefix) + "fake");
            std::filesystem::create_directories(workFolder);
            std::ofstream(workFolder / "half.bin") << "half";
            ::shutdown(socket, SHUT_RDWR);
            state.waitForRelease({}, false);
            throw CancellationError();
        }
        progress(0.5);
        const auto result = name.find("stray") != std::string::npos
                                ? outputDirectory.parent_path() / (input.stem().string() + "_done.txt")
                                : outputDirectory / (input.stem().string() + "_done.txt");
        std::ofstream(result) << "done";
        return ProcessedArtifact::make(input, result, DropActionKind::compress);
    }

    const int concurrency_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    mutable std::mutex mutex_;
    std::list<std::thread> threads_;
};

} // namespace quillory::test

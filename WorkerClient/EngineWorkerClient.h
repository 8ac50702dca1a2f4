// SPDX-License-Identifier: GPL-3.0-or-later
// The application's side of the engine worker: starts the worker on the first call, sends calls and
// cancellations, and turns the worker's answers into each call's completion (on the shared thread pool,
// never inline). One thread of its own reads and writes the socket and keeps the time limits, so neither
// the main thread nor a call ever waits for the worker.
//
// A call's inputs (its first argument: a path or a list of paths) are opened here, with the user's rights,
// and go to the worker as open files with the call; the worker reads no folder of the user's by name, so any
// worker serves inputs from anywhere. An input that can't be opened as a regular file (gone, unreadable, a
// FIFO or a device: opening never waits) fails its call with QuilloryError::fileNotReadable at once.
//
// What happens to calls when a worker ends (the rules are WorkerCallLedger's, which decides what is sent,
// when and who is charged; this class only sends and reads):
//  - it crashed (a crash signal, an exit we did not ask for, a malformed frame or message, a result that is
//    not what the call returns): every call the worker had and had not answered, begun or not, may have
//    brought it down, so each goes again alone in the next worker before anything else; one that brings
//    that worker down too fails with QuilloryError::engineStopped naming its input. Calls it never had go on
//    as before;
//  - it was killed from outside (SIGKILL we did not send, as the out-of-memory killer does): nobody is
//    charged and its calls go again, unless a call has lived through three such kills: then it goes alone,
//    and a fourth fails it;
//  - it ended itself after its idle limit: calls it had not read go to a new worker;
//  - it was ended by endWorkerIfItServedOnly (it had been sent nothing but getting ready): those calls
//    complete as cancelled;
//  - a cancelled call that did not answer within the cancel grace (a library call that can't stop): the
//    worker is ended, the call completes as cancelled and the worker's other calls go to a new worker;
//  - a call that ran over its time without progress (begun or not: a file whose first open hangs counts
//    from when it was sent or the worker last did anything): the worker is ended, the call fails with
//    QuilloryError::processingTimeExceeded, and so does every other begun call on the same input (the file
//    stalls the engines; sent again it would only stall the next worker); the others go to a new worker.
//    Calls that never began and stalled together go again alone, so the one that stalls is found.
// Once a worker is gone, what its calls left behind in their output folders (work folders, a half-written
// output) is removed before any call goes to the next worker. Quitting (the shared pool's stop, or
// shutdown()) ends the worker at once; every call left completes as cancelled.
#pragma once

#include "CallTimeLimit.h"
#include "CancellableWork.h"
#include "EngineOperations.h"
#include "EngineProtocols.h"
#include "WireValues.h"
#include "WorkerProcess.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace quillory {

// What the client knows about a call besides its arguments.
struct CallFacts {
    // The input the call works on, named in the errors the client makes (engineStopped, ...).
    std::string inputName;
    // The inputs a result may name as its source (empty: not checked).
    std::vector<std::filesystem::path> inputs;
    // Where the call writes. A result's output must be a regular file directly inside it, and what a dead
    // worker left there is removed.
    std::optional<std::filesystem::path> outputDirectory;
};

class EngineWorkerClient {
public:
    using Clock = std::chrono::steady_clock;

    struct Settings {
        // Starts a worker; throws when it can't.
        std::function<WorkerConnection()> start;
        // A begun call's time without progress; over it, the call fails and the worker is ended.
        std::chrono::milliseconds callTimeLimit{kDefaultCallTimeLimit};
        // How long a cancelled call may take to answer before the worker is ended.
        std::chrono::milliseconds cancelGrace{std::chrono::seconds(1)};
        // A call that was with this many crashed workers fails instead of going to another.
        int crashLimit = 3;
        // Removes what a dead worker left in the output folders of the calls it had; runs before any call
        // goes to the next worker.
        std::function<void(std::optional<pid_t> worker,
                           const std::vector<std::filesystem::path>& outputDirectories)>
            removeLeftovers;
    };

    // The worker program (quillory-engine-worker, found like the program's modules), ending itself after
    // QUILLORY_WORKER_IDLE_SECONDS (default 60) without work; calls get QUILLORY_CALL_TIME_LIMIT seconds
    // (default 45) without progress. `stagingRoot` is where the worker may write (with the temporary folder).
    [[nodiscard]] static Settings standard(const std::filesystem::path& stagingRoot);

    explicit EngineWorkerClient(Settings settings);
    // Ends the worker and completes every call left as cancelled.
    ~EngineWorkerClient();
    EngineWorkerClient(const EngineWorkerClient&) = delete;
    EngineWorkerClient& operator=(const EngineWorkerClient&) = delete;

    // Sends `operation` with `arguments`. `done` is called exactly once, on the shared thread pool;
    // `onProgress` (may be empty) from the client's thread.
    template <class R, class... A>
    void call(const EngineOperations::Operation<R, A...>& operation,
              std::type_identity_t<std::tuple<A...>> arguments, CallFacts facts, ProgressHandler onProgress,
              std::stop_token stop, std::type_identity_t<Completion<R>> done);

    // Ends the running worker, soon and on the client's thread, when every call it has been sent is of
    // `operation` (a worker started only to get ready, say) and no other call waits; otherwise does nothing.
    // Calls of `operation` still running complete as cancelled.
    void endWorkerIfItServedOnly(std::string_view operation);

    // Ends the worker at once and completes every call as cancelled; later calls complete as cancelled.
    // Idempotent; also happens when the shared thread pool begins to shut down (quitting).
    void shutdown();

    // The running worker's process, if any; for tests and benchmarks.
    [[nodiscard]] std::optional<pid_t> workerProcess() const;
    // How many workers have been started so far.
    [[nodiscard]] std::uint64_t startedWorkerCount() const;
    // Names of the inputs of calls whose bodies are running in the worker now; for tests.
    [[nodiscard]] std::vector<std::string> runningInputs() const;

private:
    struct Core;
    struct PendingCall;

    void submit(std::shared_ptr<PendingCall> pending, const std::stop_token& stop);
    static std::shared_ptr<PendingCall> makePending(std::string operation, nlohmann::json arguments,
                                                    std::vector<std::filesystem::path> inputs,
                                                    CallFacts facts, ProgressHandler onProgress,
                                                    std::function<bool(nlohmann::json&)> deliver,
                                                    std::function<void(Failure)> fail);
    // Whether a decoded artifact is one the call may return.
    [[nodiscard]] static bool isPlausible(const ProcessedArtifact& artifact, const CallFacts& facts);
    // Whether `output` is a regular file directly inside `outputDirectory`.
    [[nodiscard]] static bool isPlausibleOutput(const std::filesystem::path& output,
                                                const std::filesystem::path& outputDirectory);

    // The inputs of a call: its first argument when that is a path or a list of paths.
    static std::vector<std::filesystem::path> inputsOf(const std::filesystem::path& input) { return {input}; }
    static std::vector<std::filesystem::path> inputsOf(const std::vector<std::filesystem::path>& inputs) {
        return inputs;
    }
    template <class T> static std::vector<std::filesystem::path> inputsOf(const T&) { return {}; }

    std::shared_ptr<Core> core_;
    std::thread thread_;
};

template <class R, class... A>
void EngineWorkerClient::call(const EngineOperations::Operation<R, A...>& operation,
                              std::type_identity_t<std::tuple<A...>> arguments, CallFacts facts,
                              ProgressHandler onProgress, std::stop_token stop,
                              std::type_identity_t<Completion<R>> done) {
    auto completion = std::make_shared<Completion<R>>(std::move(done));
    nlohmann::json encoded;
    try {
        encoded = wire::encodeArguments(arguments);
    } catch (...) {
        ThreadPool::shared().post([completion, failure = Failure::from(std::current_exception())] {
            (*completion)(Outcome<R>(std::in_place_index<1>, failure));
        });
        return;
    }
    // Decodes the value on the client's thread; false when it is not what the operation returns, which the
    // client treats as a worker that misbehaved.
    auto deliver = [completion, facts](nlohmann::json& value) {
        std::optional<R> decoded;
        try {
            decoded.emplace(wire::decodeValue<R>(value));
        } catch (...) {
            return false;
        }
        if constexpr (std::is_same_v<R, ProcessedArtifact>) {
            if (!isPlausible(*decoded, facts)) {
                return false;
            }
        } else if constexpr (std::is_same_v<R, std::filesystem::path>) {
            if (facts.outputDirectory && !isPlausibleOutput(*decoded, *facts.outputDirectory)) {
                return false;
            }
        }
        ThreadPool::shared().post([completion, result = std::move(*decoded)]() mutable {
            (*completion)(Outcome<R>(std::in_place_index<0>, std::move(result)));
        });
        return true;
    };
    auto fail = [completion](Failure failure) {
        ThreadPool::shared().post([completion, failure = std::move(failure)]() mutable {
            (*completion)(Outcome<R>(std::in_place_index<1>, std::move(failure)));
        });
    };
    std::vector<std::filesystem::path> inputs;
    if constexpr (sizeof...(A) > 0) {
        inputs = inputsOf(std::get<0>(arguments));
    }
    submit(makePending(std::string(operation.name), std::move(encoded), std::move(inputs), std::move(facts),
                       std::move(onProgress), std::move(deliver), std::move(fail)),
           stop);
}

} // namespace quillory

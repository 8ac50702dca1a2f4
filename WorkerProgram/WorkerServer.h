// SPDX-License-Identifier: GPL-3.0-or-later
// The engine worker's side of the socket: reads calls, starts them on the engines (whose own permits and
// memory pool bound how many run at once), and answers with started, progress, result and failure
// messages. Calls run concurrently; one thread reads, and each answer is sent from the thread that has it.
// A frame or message that is malformed, an unknown operation or arguments of the wrong types are refused
// (the call, when one can be named, fails) and the server goes on. A call's inputs (its first argument: a
// path or a list of paths) come as open files with the call; the engines get copies of them (InputCopies),
// and a result that names an input names the original again. The server returns when the application
// closes its end, or once no call has run for the idle limit, so the worker's memory goes back to the
// system.
#pragma once

#include "BodyStartNotice.h"
#include "CancellableWork.h"
#include "EngineOperations.h"
#include "EngineProtocols.h"
#include "InputCopies.h"
#include "WireFrame.h"
#include "WireMessage.h"
#include "WireValues.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <tuple>

namespace quillory {

class WorkerServer {
public:
    struct Options {
        std::chrono::milliseconds idleLimit{std::chrono::seconds(60)};
        // Runs on the pool thread right before a call's body begins (its started message is sent), with the
        // input's file name. For the fault switch of the tests (see the worker program); empty otherwise.
        std::function<void(const std::string& inputName)> beforeBody;
        // Runs on the reading thread once a call is read, before its engine is asked (so before the call can
        // be reported as started), with the input's file name: where a decoder first opens its file. For
        // the fault switch of the tests; empty otherwise.
        std::function<void(const std::string& inputName)> onCallRead;
        // Where the copies of the inputs are made (in work folders of their own); the temporary folder
        // when empty.
        std::filesystem::path inputCopyRoot;
    };

    enum class End { applicationClosed, idle };

    WorkerServer(FileDescriptor socket, Options options);
    ~WorkerServer();
    WorkerServer(const WorkerServer&) = delete;
    WorkerServer& operator=(const WorkerServer&) = delete;

    // What a call's handler gets besides its arguments: the call's stop, progress and completion.
    template <class R> class Reply;

    // Serves `operation` with `handler(arguments..., Reply<Result>)`, which starts the engine call.
    template <class R, class... A, class Handler>
    void serve(const EngineOperations::Operation<R, A...>& operation, Handler handler);

    // Reads and starts calls on the calling thread until the application closes its end or the worker has
    // been idle for the limit.
    End run();

    // Calls started and not yet answered.
    [[nodiscard]] std::size_t runningCount() const;

private:
    struct Core;
    struct CallState;
    using Dispatch =
        std::function<void(const nlohmann::json& arguments, const std::shared_ptr<CallState>& call)>;

    static void setInputName(CallState& call, const std::filesystem::path& input);
    static void setInputName(CallState& call, const std::vector<std::filesystem::path>& inputs);
    template <class T> static void setInputName(CallState&, const T&) {}

    static void callRead(const CallState& call);
    // Puts the copies of the call's inputs in place of the paths the application sent; nothing when the
    // call came without its files. Throws when the files don't match the paths.
    static std::shared_ptr<InputCopies> copyInputs(CallState& call, std::filesystem::path& input);
    static std::shared_ptr<InputCopies> copyInputs(CallState& call,
                                                   std::vector<std::filesystem::path>& inputs);
    template <class T> static std::shared_ptr<InputCopies> copyInputs(CallState& call, T&) {
        requireNoInputs(call);
        return nullptr;
    }
    static void requireNoInputs(const CallState& call);

    // A result names the user's file, never the copy the engine worked on.
    static void restoreOriginals(ProcessedArtifact& artifact, const InputCopies& copies);
    static void restoreOriginals(RenameProposal& proposal, const InputCopies& copies);
    template <class T> static void restoreOriginals(T&, const InputCopies&) {}

    static std::stop_token stopOf(const CallState& call);
    static ProgressHandler progressOf(const std::shared_ptr<CallState>& call);
    static void finish(const std::shared_ptr<CallState>& call, nlohmann::json value);
    static void finish(const std::shared_ptr<CallState>& call, const Failure& failure);
    // Sends the call's one answer (made by `message`) unless it was answered already.
    static void answer(const std::shared_ptr<CallState>& call, const std::function<wire::Message()>& message);

    void dispatch(wire::Message message, std::vector<FileDescriptor> inputs);

    std::shared_ptr<Core> core_;
    std::map<std::string, Dispatch, std::less<>> handlers_;
};

template <class R> class WorkerServer::Reply {
public:
    Reply(std::shared_ptr<CallState> call, std::shared_ptr<InputCopies> copies)
        : call_(std::move(call)), copies_(std::move(copies)) {}
    [[nodiscard]] std::stop_token stop() const { return stopOf(*call_); }
    [[nodiscard]] ProgressHandler progress() const { return progressOf(call_); }
    [[nodiscard]] Completion<R> done() const {
        // The copies of the inputs live until the call is answered.
        return [call = call_, copies = copies_](Outcome<R> outcome) mutable {
            if (succeeded(outcome) && copies) {
                restoreOriginals(std::get<0>(outcome), *copies);
            }
            copies.reset();
            if (succeeded(outcome)) {
                nlohmann::json value;
                try {
                    value = wire::encodeValue(std::get<0>(outcome));
                } catch (...) {
                    finish(call, Failure::from(std::current_exception()));
                    return;
                }
                finish(call, std::move(value));
            } else {
                finish(call, std::get<1>(outcome));
            }
        };
    }

private:
    std::shared_ptr<CallState> call_;
    std::shared_ptr<InputCopies> copies_;
};

template <class R, class... A, class Handler>
void WorkerServer::serve(const EngineOperations::Operation<R, A...>& operation, Handler handler) {
    handlers_[std::string(operation.name)] =
        [handler = std::move(handler)](const nlohmann::json& arguments,
                                       const std::shared_ptr<CallState>& call) {
            std::tuple<A...> decoded = wire::decodeArguments<A...>(arguments);
            std::shared_ptr<InputCopies> copies;
            if constexpr (sizeof...(A) > 0) {
                setInputName(*call, std::get<0>(decoded));
                callRead(*call);
                copies = copyInputs(*call, std::get<0>(decoded));
            } else {
                callRead(*call);
                requireNoInputs(*call);
            }
            // As lvalues the handler may move from: a dropped picture's bytes are handed on, not copied.
            std::apply([&](auto&... each) { handler(each..., Reply<R>(call, std::move(copies))); }, decoded);
        };
}

} // namespace quillory

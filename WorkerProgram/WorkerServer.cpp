// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkerServer.h"

#include "DebugLog.h"

#include <poll.h>

#include <algorithm>
#include <stdexcept>
#include <variant>

namespace quillory {
namespace {

using Clock = std::chrono::steady_clock;

// Progress is sent when it has moved by this much (or reached the end), so a video's per-frame reports
// don't flood the socket.
constexpr double kProgressStep = 0.01;

} // namespace

// What the server and its calls share. Each CallState holds it by shared_ptr, so a call that
// outlives the server still has a socket and valid locks to answer with.
struct WorkerServer::Core {
    Core(FileDescriptor socket, Options options) : socket(std::move(socket)), options(std::move(options)) {}

    // Can be called from several threads. A message that can't be encoded is logged and dropped,
    // and the caller isn't told.
    void send(const wire::Message& message) {
        wire::OutgoingFrame frame;
        try {
            frame = wire::makeFrame(wire::encode(message));
        } catch (const std::exception& error) {
            DebugLog::write("worker", std::string("answer not sent: ") + error.what());
            return;
        }
        // Taken after encoding, so a large answer holds up other senders only while it is written.
        // Without it, frames from two threads could mix on the socket.
        std::lock_guard lock(sendMutex);
        // A failed send means the application has gone; the reading thread sees it and ends the worker.
        (void)wire::sendFrame(socket.get(), frame);
    }

    const FileDescriptor socket;
    const Options options;
    std::mutex sendMutex;
    // Guards `calls` and `lastActivity`. It isn't held while sending, so a slow socket doesn't
    // keep other threads from the list of calls.
    mutable std::mutex mutex;
    // A call is listed from `dispatch` until `answer` has sent its result. The entry and the
    // call's `core` point at each other, and the erase in `answer` breaks that ring.
    std::map<std::uint64_t, std::shared_ptr<CallState>> calls;
    Clock::time_point lastActivity = Clock::now();
};

// One call's state, kept alive by the list in Core, by the progress handler and by whatever the
// operation's handler keeps.
struct WorkerServer::CallState {
    CallState(std::shared_ptr<Core> core, std::uint64_t id) : core(std::move(core)), id(id) {}

    const std::shared_ptr<Core> core;
    const std::uint64_t id;
    std::string inputName;
    std::vector<FileDescriptor> inputs; // the open inputs that came with the call, until copied
    std::stop_source stop;
    // Set once, by whoever ends the call first; later answers and progress reports see it and do
    // nothing.
    std::atomic<bool> finished{false};
    std::mutex progressMutex;
    // Below any real fraction, so a first report of 0 is sent: 0 - (-1) is more than the step.
    double lastSentProgress = -1;
};

WorkerServer::WorkerServer(FileDescriptor socket, Options options)
    : core_(std::make_shared<Core>(std::move(socket), std::move(options))) {}

WorkerServer::~WorkerServer() {
    // Calls still running answer into a closed conversation; stop them.
    std::lock_guard lock(core_->mutex);
    // This only asks; it doesn't wait for the calls to end. Stop callbacks run right here with the
    // mutex held, so they must not answer the call themselves: `answer` takes the same mutex.
    for (auto& [id, call] : core_->calls) {
        call->stop.request_stop();
    }
}

// Keeps the file name without its folders, for the `onCallRead` and `beforeBody` hooks.
void WorkerServer::setInputName(CallState& call, const std::filesystem::path& input) {
    call.inputName = input.filename().string();
}

void WorkerServer::setInputName(CallState& call, const std::vector<std::filesystem::path>& inputs) {
    // A call with several inputs is named after the first; with none the name stays empty.
    if (!inputs.empty()) {
        call.inputName = inputs.front().filename().string();
    }
}

void WorkerServer::callRead(const CallState& call) {
    if (call.core->options.onCallRead) {
        call.core->options.onCallRead(call.inputName);
    }
}

std::shared_ptr<InputCopies> WorkerServer::copyInputs(CallState& call, std::filesystem::path& input) {
    std::vector<std::filesystem::path> inputs{input};
    auto copies = copyInputs(call, inputs);
    // Without copies the path is left as the caller gave it.
    if (copies) {
        input = inputs.front();
    }
    return copies;
}

// Points `inputs` at the copies. The caller must hold the returned object for as long as it uses
// those paths, because destroying it ends the copies.
std::shared_ptr<InputCopies> WorkerServer::copyInputs(CallState& call,
                                                      std::vector<std::filesystem::path>& inputs) {
    if (call.inputs.empty()) {
        return nullptr; // by name, as the paths say (the worker reads only what its confinement allows)
    }
    std::error_code error;
    std::filesystem::path root = call.core->options.inputCopyRoot;
    if (root.empty()) {
        root = std::filesystem::temp_directory_path(error);
    }
    // The descriptors leave the call here. `make` throws when their number differs from that of
    // the paths, say two paths and one file; `inputs` is replaced only after it succeeds, so a
    // failure leaves the paths as they were.
    auto copies = std::make_shared<InputCopies>(InputCopies::make(root, inputs, std::move(call.inputs)));
    inputs = copies->paths();
    return copies;
}

// For operations that take no files: descriptors that came along are refused rather than silently
// ignored.
void WorkerServer::requireNoInputs(const CallState& call) {
    if (!call.inputs.empty()) {
        throw std::invalid_argument("files sent with a call that has no inputs");
    }
}

// Run on a result before it is sent, so that it names the user's file and not the copy. A path
// that isn't a copy stays as it is.
void WorkerServer::restoreOriginals(ProcessedArtifact& artifact, const InputCopies& copies) {
    artifact.sourceURL = copies.originalOf(artifact.sourceURL);
}

void WorkerServer::restoreOriginals(RenameProposal& proposal, const InputCopies& copies) {
    proposal.originalURL = copies.originalOf(proposal.originalURL);
}

std::stop_token WorkerServer::stopOf(const CallState& call) {
    return call.stop.get_token();
}

ProgressHandler WorkerServer::progressOf(const std::shared_ptr<CallState>& call) {
    // The handler owns a share of the call, so it can be invoked safely even after the call has
    // left the list.
    return [call](double fraction) {
        // Written as a negation so that NaN, which fails every comparison, also becomes 0.
        if (!(fraction >= 0)) {
            fraction = 0;
        }
        fraction = std::min(fraction, 1.0);
        {
            std::lock_guard lock(call->progressMutex);
            // After 0.50, a report of 0.505 is dropped and 0.52 is sent. 1.0 goes out even right
            // after 0.995, but only once, since a value that isn't above the last one sent is
            // dropped.
            if (call->finished || (fraction - call->lastSentProgress < kProgressStep && fraction < 1.0) ||
                fraction <= call->lastSentProgress) {
                return;
            }
            call->lastSentProgress = fraction;
        }
        call->core->send(wire::Message::progress(call->id, fraction));
    };
}

void WorkerServer::finish(const std::shared_ptr<CallState>& call, nlohmann::json value) {
    // The message is built inside `answer`, so `value` is moved from only if this answer is the
    // one that counts.
    answer(call, [&] { return wire::Message::result(call->id, std::move(value)); });
}

void WorkerServer::finish(const std::shared_ptr<CallState>& call, const Failure& failure) {
    answer(call, [&] { return wire::Message::failure(call->id, wire::encodeFailure(failure)); });
}

void WorkerServer::answer(const std::shared_ptr<CallState>& call,
                          const std::function<wire::Message()>& message) {
    // The exchange lets exactly one caller through, even when a result and a failure arrive from
    // two threads at once.
    if (call->finished.exchange(true)) {
        return;
    }
    // Sent before the call is erased: while it is listed, `run` can't take the worker for idle and
    // end it with the answer still unsent.
    call->core->send(message());
    std::lock_guard lock(call->core->mutex);
    call->core->calls.erase(call->id);
    // The idle time counts from the end of a call, not from its arrival.
    call->core->lastActivity = Clock::now();
}

std::size_t WorkerServer::runningCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->calls.size();
}

// Runs on the thread that reads the socket, and so does the handler it calls. Until that handler
// returns, no further message is read, a cancel included.
void WorkerServer::dispatch(wire::Message message, std::vector<FileDescriptor> inputs) {
    if (message.kind == wire::Message::Kind::cancel) {
        std::lock_guard lock(core_->mutex);
        // An unknown id is normal here, as the call may have ended while the cancel was on its
        // way. A call that is found stays listed until it answers.
        if (const auto found = core_->calls.find(message.id); found != core_->calls.end()) {
            found->second->stop.request_stop();
        }
        return;
    }
    if (message.kind != wire::Message::Kind::call) {
        DebugLog::write("worker", "ignored a message that only the worker sends");
        return;
    }
    // Made before the operation is looked up, so that an unknown one can be answered through
    // `finish` like any other failure.
    auto call = std::make_shared<CallState>(core_, message.id);
    call->inputs = std::move(inputs);
    const auto handler = handlers_.find(message.operation);
    if (handler == handlers_.end()) {
        finish(call, Failure{Failure::Kind::other, std::nullopt, "unknown operation " + message.operation});
        return;
    }
    {
        std::lock_guard lock(core_->mutex);
        // `emplace` leaves an existing entry alone. Listing the call before its handler starts
        // lets an early answer find the entry it has to erase.
        if (!core_->calls.emplace(message.id, call).second) {
            call->finished = true; // the running call keeps the id
            DebugLog::write("worker", "ignored a call whose id is in use");
            return;
        }
        core_->lastActivity = Clock::now();
    }
    try {
        // The first body the engine starts for this call reports it: from then on the input is being
        // worked on (a crash now fails it instead of handing it to the next worker).
        BodyStartNotice notice([call] {
            // Sent ahead of the hook, so the application has been told even if the hook doesn't
            // return.
            call->core->send(wire::Message::started(call->id));
            if (call->core->options.beforeBody) {
                call->core->options.beforeBody(call->inputName);
            }
        });
        handler->second(message.payload, call);
    } catch (...) {
        // If the handler had already answered before it threw, the `finished` flag turns this into
        // nothing.
        finish(call, Failure::from(std::current_exception()));
    }
}

// Reads one message at a time until the application closes the conversation or the worker has been
// idle long enough. A message that can't be understood is logged and skipped; it doesn't end the
// loop.
WorkerServer::End WorkerServer::run() {
    // At least 1 ms, because a zero timeout would make `poll` return at once and the loop spin. A
    // limit of 100 ms gives a tick of 100; a limit of 1000 gives 250, so the end may be noticed
    // about 250 ms late.
    const auto idleLimit = std::max(core_->options.idleLimit, std::chrono::milliseconds(1));
    // Wakes up at least this often to see whether the worker has been idle long enough.
    const auto tick = std::min<std::chrono::milliseconds>(idleLimit, std::chrono::milliseconds(250));
    {
        std::lock_guard lock(core_->mutex);
        core_->lastActivity = Clock::now(); // idle from now on, however long starting took
    }
    while (true) {
        pollfd watched{core_->socket.get(), POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(tick.count()));
        if (ready == 0) {
            std::lock_guard lock(core_->mutex);
            // Both conditions count: a call that runs for an hour keeps the worker alive although
            // nothing has arrived meanwhile. The check is made only when `poll` times out, so a
            // waiting message is read first.
            if (core_->calls.empty() && Clock::now() - core_->lastActivity >= idleLimit) {
                return End::idle;
            }
            continue;
        }
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return End::applicationClosed;
        }
        // `poll` also wakes for a hangup or an error, which weren't asked for, so what happened is
        // told from this result and not from `revents`.
        wire::ReceiveResult received = wire::receiveFrame(core_->socket.get());
        if (std::holds_alternative<wire::Closed>(received)) {
            return End::applicationClosed;
        }
        if (const auto* malformed = std::get_if<wire::Malformed>(&received)) {
            DebugLog::write("worker",
                            std::string("refused a ") + std::string(wire::describe(malformed->fault)));
            continue;
        }
        if (std::holds_alternative<wire::WouldBlock>(received)) {
            continue;
        }
        std::optional<wire::Message> message = wire::decode(std::get<wire::Received>(received).body);
        if (!message) {
            DebugLog::write("worker", "refused a malformed message");
            continue;
        }
        // The files that came with the frame go along with its message; for a message that is not
        // a new call they are closed when `dispatch` returns.
        dispatch(std::move(*message), std::move(std::get<wire::Received>(received).attached));
    }
}

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineWorkerClient.h"

#include "DebugLog.h"
#include "LoadableModule.h"
#include "PathFacts.h"
#include "WireMessage.h"
#include "WorkerCallLedger.h"
#include "WorkerLeftovers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <variant>

namespace quillory {
namespace {

using Clock = EngineWorkerClient::Clock;

constexpr const char* kWorkerProgram = "quillory-engine-worker";

// How long an ended worker is waited for (it was killed; the kernel tears it down).
constexpr std::chrono::milliseconds kEndWaitLimit{2000};
constexpr std::chrono::milliseconds kQuitWaitLimit{100};
// How long a worker whose socket closed is given to be seen ending by itself (the kernel closes a dying
// process's descriptors a moment before its status can be read).
constexpr std::chrono::milliseconds kOwnEndWaitLimit{500};

// Opens `input` for the worker: read-only, never as the controlling terminal, without waiting (a FIFO with
// no writer would block), and only a regular file. Nothing when it can't be.
FileDescriptor openInput(const std::filesystem::path& input) {
    FileDescriptor file(::open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat facts {};
    if (!file || ::fstat(file.get(), &facts) != 0 || !S_ISREG(facts.st_mode)) {
        return FileDescriptor();
    }
    return file;
}

// Whether `process` has ended (within `limit`), without reaping it: its status stays for the one who does.
bool hasEnded(pid_t process, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (true) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(process), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR) {
                continue;
            }
            return false; // not ours to wait for: its end can't be told
        }
        if (info.si_pid == process) {
            return true;
        }
        if (Clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string describeStatus(const std::optional<int>& status) {
    if (!status) {
        return "did not end in time";
    }
    if (WIFEXITED(*status)) {
        return "exited with " + std::to_string(WEXITSTATUS(*status));
    }
    if (WIFSIGNALED(*status)) {
        return "ended by signal " + std::to_string(WTERMSIG(*status));
    }
    return "ended";
}

} // namespace

struct EngineWorkerClient::PendingCall {
    std::uint64_t id = 0;
    std::string operation;
    nlohmann::json arguments;
    std::shared_ptr<const std::vector<std::uint8_t>> request; // the call message, made once
    CallFacts facts;
    ProgressHandler onProgress;
    std::function<bool(nlohmann::json&)> deliver;
    std::function<void(Failure)> fail;
    // Its inputs, opened here; each worker it goes to gets them with the call.
    std::vector<std::filesystem::path> inputs;
    std::vector<FileDescriptor> files;
    std::unique_ptr<std::stop_callback<std::function<void()>>> onStop;
};

// The socket loop: sends what the ledger says goes next, reads the worker's answers into the calls, and ends
// and starts workers when the ledger says so. Every decision is the ledger's (WorkerCallLedger.h).
struct EngineWorkerClient::Core : std::enable_shared_from_this<Core> {
    using Ledger = WorkerCallLedger;

    // Ends the worker that the client's thread finds gone (its socket closed).
    static constexpr std::optional<Ledger::End> kClosed = std::nullopt;
    // The worker sent what it must not: it is ended as a crashed one.
    static constexpr Ledger::End kMisbehaved = Ledger::End::crashed;

    explicit Core(Settings settings)
        : settings(std::move(settings)),
          ledger(Ledger::Limits{this->settings.callTimeLimit, this->settings.cancelGrace,
                                this->settings.crashLimit}),
          wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (!wake) {
            throw std::system_error(errno, std::generic_category(), "eventfd");
        }
    }

    void wakeUp() const {
        const std::uint64_t one = 1;
        (void)!::write(wake.get(), &one, sizeof one);
    }

    void add(const std::shared_ptr<PendingCall>& call) {
        calls.emplace(call->id, call);
        ledger.add(call->id, call->operation, call->facts.inputs);
    }

    void cancel(std::uint64_t id) {
        std::shared_ptr<PendingCall> withdrawn;
        {
            std::lock_guard lock(mutex);
            if (ledger.cancel(id, Clock::now()) == Ledger::CancelAction::withdraw) {
                withdrawn = takeCallLocked(id);
                // Released by the client's thread: this may run inside the call's own stop callback.
                retired.push_back(withdrawn);
            }
        }
        if (withdrawn) {
            withdrawn->fail(Failure::cancelled());
        }
        wakeUp();
    }

    void shutdown() {
        std::vector<std::shared_ptr<PendingCall>> taken;
        {
            std::lock_guard lock(mutex);
            if (stopping) {
                return;
            }
            stopping = true;
            if (worker && worker->process) {
                // At once; the client's thread waits for it and removes what it left.
                ::kill(-*worker->process, SIGKILL);
                ::kill(*worker->process, SIGKILL);
            }
            for (const std::uint64_t id : ledger.inFlight()) {
                if (const auto& directory = calls.at(id)->facts.outputDirectory) {
                    shutdownOutputDirectories.push_back(*directory);
                }
            }
            for (auto& [id, call] : calls) {
                ledger.remove(id);
                taken.push_back(std::move(call));
            }
            calls.clear();
        }
        for (const auto& call : taken) {
            call->fail(Failure::cancelled());
        }
        taken.clear(); // outside the lock: a call's stop callback may be waiting for it
        wakeUp();
    }

    // --- the client's thread ---

    void run() {
        while (true) {
            bool goOn = true;
            try {
                goOn = step();
            } catch (const std::exception& error) {
                // Nothing the worker sends may end the application: whatever went wrong here ends the
                // worker instead, as a crash would.
                DebugLog::write("engine worker", std::string("client: ") + error.what());
                endWorker(kMisbehaved);
            }
            if (!goOn) {
                break;
            }
        }
        endWorker(Ledger::End::shutdown);
        releaseRetired();
    }

    // One round of waiting and handling; false once the client is shutting down.
    bool step() {
        releaseRetired();
        startWorkerIfNeeded();
        int socket = -1;
        bool wantWrite = false;
        int timeout = -1;
        {
            std::lock_guard lock(mutex);
            if (stopping) {
                return false;
            }
            if (worker) {
                socket = worker->socket.get();
                wantWrite = blocked.has_value() || ledger.nextFrame().has_value();
            }
            timeout = millisecondsUntil(ledger.nextDeadline());
        }
        pollfd watched[2] = {{wake.get(), POLLIN, 0},
                             {socket, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0}};
        if (::poll(watched, socket >= 0 ? 2 : 1, timeout) < 0) {
            return true; // interrupted: look again
        }
        if ((watched[0].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            (void)!::read(wake.get(), &count, sizeof count);
        }
        if (socket >= 0 && (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            readAvailable();
        }
        if (socket >= 0 && ((watched[1].revents & POLLOUT) != 0 || wantWrite)) {
            writeQueued(); // also when frames were queued while we waited: try at once
        }
        endWorkerIfDue();
        endWorkerIfUnused();
        return true;
    }

    static int millisecondsUntil(const std::optional<Clock::time_point>& deadline) {
        if (!deadline) {
            return -1;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        return static_cast<int>(std::clamp<std::int64_t>(left, 0, 3'600'000));
    }

    // A worker asked to go if it served only one operation (endWorkerIfItServedOnly): the ledger decides.
    void endWorkerIfUnused() {
        std::vector<std::shared_ptr<PendingCall>> withdrawn;
        {
            std::lock_guard lock(mutex);
            if (!endIfServedOnly) {
                return;
            }
            const std::string operation = *std::exchange(endIfServedOnly, std::nullopt);
            if (!worker || blocked) {
                return;
            }
            const std::optional<std::vector<std::uint64_t>> ids = ledger.endUnused(operation, Clock::now());
            if (!ids) {
                return;
            }
            for (const std::uint64_t id : *ids) {
                withdrawn.push_back(takeCallLocked(id));
            }
        }
        endWorker(Ledger::End::unused);
        for (const auto& call : withdrawn) {
            call->fail(Failure::cancelled());
        }
    }

    void releaseRetired() {
        std::vector<std::shared_ptr<PendingCall>> released;
        {
            std::lock_guard lock(mutex);
            released.swap(retired);
        }
    }

    void startWorkerIfNeeded() {
        {
            std::lock_guard lock(mutex);
            if (stopping || worker || !ledger.needsWorker()) {
                return;
            }
        }
        WorkerConnection started;
        try {
            started = settings.start();
        } catch (const std::exception& error) {
            DebugLog::write("engine worker", std::string("not started: ") + error.what());
            failWaiting(QuilloryError::renderPipelineFailed(std::string("engine worker: ") + error.what()));
            return;
        }
        std::lock_guard lock(mutex);
        worker = std::move(started);
        ledger.workerStarted();
        ++startedWorkers;
        DebugLog::write("engine worker",
                        "started" + (worker->process ? " as process " + std::to_string(*worker->process)
                                                     : std::string()));
    }

    void failWaiting(const QuilloryError& error) {
        std::vector<std::shared_ptr<PendingCall>> failed;
        {
            std::lock_guard lock(mutex);
            for (const std::uint64_t id : ledger.inState(Ledger::State::waiting)) {
                failed.push_back(takeCallLocked(id));
            }
        }
        for (const auto& call : failed) {
            call->fail(Failure::from(error));
        }
    }

    void endWorkerIfDue() {
        std::optional<Ledger::Due> due;
        {
            std::lock_guard lock(mutex);
            if (!worker) {
                return;
            }
            due = ledger.due(Clock::now());
        }
        if (due) {
            endWorker(due->end, due->id);
        }
    }

    void writeQueued() {
        while (true) {
            std::optional<std::pair<Ledger::Frame, wire::OutgoingFrame>> next;
            int socket = -1;
            {
                std::lock_guard lock(mutex);
                if (!worker) {
                    return;
                }
                socket = worker->socket.get();
                if (blocked) {
                    next = std::move(blocked);
                    blocked.reset();
                }
            }
            if (!next) {
                std::optional<Ledger::Frame> frame;
                std::shared_ptr<const std::vector<std::uint8_t>> request;
                std::vector<FileDescriptor> files;
                {
                    std::lock_guard lock(mutex);
                    frame = ledger.nextFrame();
                    if (!frame) {
                        return;
                    }
                    ledger.taken(*frame);
                    const PendingCall& call = *calls.at(frame->id);
                    request = call.request;
                    if (!frame->cancel) {
                        // Copies: the call keeps its own for a next worker, should this one die.
                        for (const FileDescriptor& file : call.files) {
                            files.emplace_back(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
                        }
                    }
                }
                try {
                    if (std::any_of(files.begin(), files.end(), [](const auto& file) { return !file; })) {
                        throw std::system_error(errno, std::generic_category(), "duplicating an input");
                    }
                    next.emplace(*frame, wire::makeFrame(frame->cancel
                                                             ? wire::encode(wire::Message::cancel(frame->id))
                                                             : *request,
                                                         std::move(files)));
                } catch (const std::exception& error) {
                    failCall(frame->id, Failure{Failure::Kind::other, std::nullopt, error.what()});
                    continue;
                }
            }
            const wire::SendStatus status = wire::sendFrame(socket, next->second);
            if (status == wire::SendStatus::wouldBlock) {
                std::lock_guard lock(mutex);
                blocked = std::move(next);
                return;
            }
            if (status == wire::SendStatus::failed) {
                // The worker's end is gone; reading sees it and ends the worker. The call was not delivered:
                // it goes to the next one.
                return;
            }
            if (!next->first.cancel) {
                std::lock_guard lock(mutex);
                ledger.sent(next->first.id, Clock::now());
            }
        }
    }

    void failCall(std::uint64_t id, Failure failure) {
        std::shared_ptr<PendingCall> call;
        {
            std::lock_guard lock(mutex);
            call = takeCallLocked(id);
        }
        if (call) {
            call->fail(std::move(failure));
        }
    }

    // Takes the call off the books (under the mutex); null when it is gone already.
    std::shared_ptr<PendingCall> takeCallLocked(std::uint64_t id) {
        ledger.remove(id);
        const auto found = calls.find(id);
        if (found == calls.end()) {
            return nullptr;
        }
        std::shared_ptr<PendingCall> call = std::move(found->second);
        calls.erase(found);
        return call;
    }

    void readAvailable() {
        while (true) {
            int socket = -1;
            {
                std::lock_guard lock(mutex);
                if (!worker) {
                    return;
                }
                socket = worker->socket.get();
            }
            wire::ReceiveResult received = wire::receiveFrame(socket);
            if (std::holds_alternative<wire::WouldBlock>(received)) {
                return;
            }
            if (std::holds_alternative<wire::Closed>(received)) {
                endWorker(kClosed);
                return;
            }
            if (const auto* malformed = std::get_if<wire::Malformed>(&received)) {
                DebugLog::write("engine worker",
                                std::string("sent a ") + std::string(wire::describe(malformed->fault)));
                endWorker(kMisbehaved);
                return;
            }
            std::optional<wire::Message> message = wire::decode(std::get<wire::Received>(received).body);
            if (!message || !handle(*message)) {
                DebugLog::write("engine worker", "sent a message that is not an answer");
                endWorker(kMisbehaved);
                return;
            }
        }
    }

    // False when the message is one the worker must not send.
    bool handle(wire::Message& message) {
        using Kind = wire::Message::Kind;
        if (message.kind == Kind::call || message.kind == Kind::cancel) {
            return false;
        }
        const Clock::time_point now = Clock::now();
        std::shared_ptr<PendingCall> call;
        ProgressHandler report;
        {
            std::lock_guard lock(mutex);
            ledger.heard(now);
            switch (message.kind) {
            case Kind::started:
                ledger.started(message.id, now);
                return true;
            case Kind::progress:
                if (ledger.progressed(message.id, message.fraction, now)) {
                    report = calls.at(message.id)->onProgress;
                }
                break;
            default: // an answer
                call = takeCallLocked(message.id);
                if (!call) {
                    return true; // answered after the client gave it up (cancelled while it was sent)
                }
            }
        }
        if (message.kind == Kind::progress) {
            if (report) {
                report(message.fraction);
            }
            return true;
        }
        if (message.kind == Kind::result) {
            if (!call->deliver(message.payload)) {
                call->fail(
                    Failure::from(QuilloryError::engineStopped(call->facts.inputName, "result not valid")));
                return false;
            }
            return true;
        }
        try {
            call->fail(wire::decodeFailure(message.payload));
        } catch (...) {
            call->fail(
                Failure::from(QuilloryError::engineStopped(call->facts.inputName, "failure not valid")));
            return false;
        }
        return true;
    }

    // Ends the worker for `reason` (kClosed: it is gone by itself; how is read from its status) and settles
    // its calls as the ledger says.
    void endWorker(std::optional<Ledger::End> reason, std::uint64_t culprit = 0) {
        const Clock::time_point decided = Clock::now();
        std::optional<WorkerConnection> ending;
        std::vector<std::filesystem::path> outputDirectories;
        {
            std::lock_guard lock(mutex);
            ending = std::move(worker);
            worker.reset();
            blocked.reset();
            outputDirectories.swap(shutdownOutputDirectories);
            for (const std::uint64_t id : ledger.inFlight()) {
                if (const auto& directory = calls.at(id)->facts.outputDirectory) {
                    outputDirectories.push_back(*directory);
                }
            }
        }
        if (!ending) {
            if (!outputDirectories.empty() && settings.removeLeftovers) {
                settings.removeLeftovers(std::nullopt, outputDirectories);
            }
            return;
        }
        // A worker whose socket closed is ending by itself: how it ended (its own crash, or a kill from
        // outside) is read before the client's kill could blur it. One that closed its socket and lives on
        // is ended as one that misbehaved.
        bool endedItself = false;
        if (!reason && ending->process) {
            endedItself = hasEnded(*ending->process, kOwnEndWaitLimit);
        }
        std::optional<int> status;
        const auto endStarted = Clock::now();
        if (ending->process) {
            // Quitting waits only briefly: a worker that holds a lot of memory takes a while to be torn
            // down, and what it left is then removed by the next start's sweep instead.
            status = endWorkerProcess(*ending->process,
                                      reason == Ledger::End::shutdown ? kQuitWaitLimit : kEndWaitLimit);
        }
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - endStarted);
        ending->socket.reset();
        const Ledger::End howItEnded =
            reason ? *reason
                   : (!ending->process || endedItself ? Ledger::endFromStatus(status) : Ledger::End::crashed);
        // By Ledger::End.
        static constexpr const char* kEnds[] = {"it misbehaved",
                                                "killed from outside",
                                                "it ended itself",
                                                "a cancel was not answered",
                                                "a call ran over its time",
                                                "it was started for nothing that came",
                                                "quitting"};
        DebugLog::write("engine worker",
                        std::string("ended: ") +
                            (reason ? kEnds[static_cast<int>(*reason)] : "its socket closed") + " (" +
                            describeStatus(status) +
                            (howItEnded == Ledger::End::killed ? ", killed from outside" : "") + ", " +
                            std::to_string(waited.count()) + " ms to end)");

        std::vector<std::pair<std::shared_ptr<PendingCall>, Failure>> finished;
        {
            std::lock_guard lock(mutex);
            for (const Ledger::Failed& failed : ledger.workerEnded(howItEnded, culprit, decided)) {
                std::shared_ptr<PendingCall> call = std::move(calls.at(failed.id));
                calls.erase(failed.id);
                Failure failure = Failure::cancelled();
                if (failed.verdict == Ledger::Verdict::timeExceeded) {
                    failure = Failure::from(QuilloryError::processingTimeExceeded(call->facts.inputName));
                } else if (failed.verdict == Ledger::Verdict::engineStopped) {
                    failure = Failure::from(
                        QuilloryError::engineStopped(call->facts.inputName, describeStatus(status)));
                }
                finished.emplace_back(std::move(call), std::move(failure));
            }
        }
        // What the dead worker left goes before anything is sent to the next one; a worker that did not end
        // in time may still be writing there.
        if (settings.removeLeftovers && !outputDirectories.empty() && (status || !ending->process)) {
            settings.removeLeftovers(ending->process, outputDirectories);
        }
        for (auto& [call, failure] : finished) {
            call->fail(std::move(failure));
        }
        finished.clear();
        reapEndedWorkers();
    }

    const Settings settings;
    mutable std::mutex mutex;
    Ledger ledger;
    const FileDescriptor wake;
    std::map<std::uint64_t, std::shared_ptr<PendingCall>> calls;
    std::optional<std::pair<Ledger::Frame, wire::OutgoingFrame>> blocked;
    std::optional<WorkerConnection> worker;
    std::optional<std::string> endIfServedOnly; // asked by endWorkerIfItServedOnly, not yet looked at
    std::vector<std::shared_ptr<PendingCall>> retired;
    std::vector<std::filesystem::path> shutdownOutputDirectories;
    std::uint64_t nextID = 1;
    std::uint64_t startedWorkers = 0;
    bool stopping = false;
    std::optional<std::stop_callback<std::function<void()>>> onQuit;
};

EngineWorkerClient::Settings EngineWorkerClient::standard(const std::filesystem::path& stagingRoot) {
    Settings settings;
    const auto idle = secondsFromEnvironment("QUILLORY_WORKER_IDLE_SECONDS", std::chrono::seconds(60));
    settings.start = [stagingRoot, idle]() {
        const std::filesystem::path program = LoadableModule::locate(kWorkerProgram);
        if (program.empty()) {
            throw std::runtime_error(std::string(kWorkerProgram) + " not found");
        }
        std::vector<std::string> arguments{"--idle-exit-ms", std::to_string(idle.count())};
        if (!stagingRoot.empty()) {
            arguments.push_back("--staging-root");
            arguments.push_back(stagingRoot.string());
        }
        return startWorkerProcess(program, arguments);
    };
    settings.callTimeLimit = callTimeLimit();
    settings.removeLeftovers = [stagingRoot](std::optional<pid_t>,
                                             std::vector<std::filesystem::path> outputDirectories) {
        // The copies of the inputs the worker was reading lie in work folders in the staging root.
        if (!stagingRoot.empty()) {
            outputDirectories.push_back(stagingRoot);
        }
        removeWorkerLeftovers(outputDirectories);
    };
    return settings;
}

EngineWorkerClient::EngineWorkerClient(Settings settings)
    : core_(std::make_shared<Core>(std::move(settings))) {
    // Quitting (the shared pool begins to shut down) ends the worker at once.
    core_->onQuit.emplace(ThreadPool::shared().stopToken(),
                          std::function<void()>([weak = std::weak_ptr<Core>(core_)] {
                              if (const auto core = weak.lock()) {
                                  core->shutdown();
                              }
                          }));
    thread_ = std::thread([core = core_] { core->run(); });
}

EngineWorkerClient::~EngineWorkerClient() {
    core_->shutdown();
    thread_.join();
}

void EngineWorkerClient::endWorkerIfItServedOnly(std::string_view operation) {
    {
        std::lock_guard lock(core_->mutex);
        core_->endIfServedOnly = std::string(operation);
    }
    core_->wakeUp();
}

void EngineWorkerClient::shutdown() {
    core_->shutdown();
}

std::optional<pid_t> EngineWorkerClient::workerProcess() const {
    std::lock_guard lock(core_->mutex);
    return core_->worker ? core_->worker->process : std::nullopt;
}

std::uint64_t EngineWorkerClient::startedWorkerCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->startedWorkers;
}

std::vector<std::string> EngineWorkerClient::runningInputs() const {
    std::lock_guard lock(core_->mutex);
    std::vector<std::string> names;
    for (const std::uint64_t id : core_->ledger.inState(WorkerCallLedger::State::started)) {
        names.push_back(core_->calls.at(id)->facts.inputName);
    }
    return names;
}

std::shared_ptr<EngineWorkerClient::PendingCall>
EngineWorkerClient::makePending(std::string operation, nlohmann::json arguments,
                                std::vector<std::filesystem::path> inputs, CallFacts facts,
                                ProgressHandler onProgress, std::function<bool(nlohmann::json&)> deliver,
                                std::function<void(Failure)> fail) {
    auto pending = std::make_shared<PendingCall>();
    pending->operation = std::move(operation);
    pending->arguments = std::move(arguments);
    pending->inputs = std::move(inputs);
    pending->facts = std::move(facts);
    pending->onProgress = std::move(onProgress);
    pending->deliver = std::move(deliver);
    pending->fail = std::move(fail);
    return pending;
}

void EngineWorkerClient::submit(std::shared_ptr<PendingCall> pending, const std::stop_token& stop) {
    {
        std::lock_guard lock(core_->mutex);
        pending->id = core_->nextID++;
    }
    for (const auto& input : pending->inputs) {
        FileDescriptor file = openInput(input);
        if (!file) {
            pending->fail(Failure::from(QuilloryError::fileNotReadable(input.filename().string())));
            return;
        }
        pending->files.push_back(std::move(file));
    }
    pending->request = std::make_shared<const std::vector<std::uint8_t>>(
        wire::encode(wire::Message::call(pending->id, pending->operation, std::move(pending->arguments))));
    pending->arguments = nullptr;
    if (stop.stop_possible()) {
        pending->onStop = std::make_unique<std::stop_callback<std::function<void()>>>(
            stop, std::function<void()>([weak = std::weak_ptr<Core>(core_), id = pending->id] {
                if (const auto core = weak.lock()) {
                    core->cancel(id);
                }
            }));
    }
    bool refused = false;
    {
        std::lock_guard lock(core_->mutex);
        if (core_->stopping) {
            refused = true;
        } else {
            core_->add(pending);
        }
    }
    if (refused) {
        pending->fail(Failure::cancelled());
        return;
    }
    // A stop requested while the callback was not yet registered, or before the call was listed.
    if (stop.stop_requested()) {
        core_->cancel(pending->id);
    }
    core_->wakeUp();
}

bool EngineWorkerClient::isPlausible(const ProcessedArtifact& artifact, const CallFacts& facts) {
    if (!facts.inputs.empty() &&
        std::find(facts.inputs.begin(), facts.inputs.end(), artifact.sourceURL) == facts.inputs.end()) {
        return false;
    }
    return !facts.outputDirectory || isPlausibleOutput(artifact.outputURL, *facts.outputDirectory);
}

bool EngineWorkerClient::isPlausibleOutput(const std::filesystem::path& output,
                                           const std::filesystem::path& outputDirectory) {
    const std::filesystem::path normal = output.lexically_normal();
    if (normal.parent_path() != outputDirectory.lexically_normal() || normal.filename().empty() ||
        normal.filename() == "." || normal.filename() == "..") {
        return false;
    }
    struct stat facts {};
    return ::lstat(normal.c_str(), &facts) == 0 && S_ISREG(facts.st_mode);
}

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineWorkerClient.h"

#include "DebugLog.h"
#include "LoadableModule.h"
#include "PathFacts.h"
#include "WireMessage.h"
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
#include <deque>
#include <map>
#include <mutex>
#include <set>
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
    enum class State { waiting, sent, started };

    std::uint64_t id = 0;
    std::string operation;
    nlohmann::json arguments;
    std::shared_ptr<const std::vector<std::uint8_t>> request; // the call message, made once
    CallFacts facts;
    ProgressHandler onProgress;
    std::function<bool(nlohmann::json&)> deliver;
    std::function<void(Failure)> fail;

    State state = State::waiting;
    // Its inputs, opened here; each worker it goes to gets them with the call.
    std::vector<std::filesystem::path> inputs;
    std::vector<FileDescriptor> files;
    // Its body had begun in a worker that crashed: it goes again alone, and fails if that worker dies too.
    bool suspect = false;
    int crashes = 0;
    double progress = -1;
    Clock::time_point deadline{};
    std::optional<Clock::time_point> cancelDeadline;
    std::unique_ptr<std::stop_callback<std::function<void()>>> onStop;
};

struct EngineWorkerClient::Core : std::enable_shared_from_this<Core> {
    // Why a worker is being ended.
    enum class End { closed, misbehaved, cancelUnanswered, overBudget, unused, shutdown };

    struct Outgoing {
        std::uint64_t id = 0;
        bool cancel = false;
    };

    explicit Core(Settings settings)
        : settings(std::move(settings)), wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (!wake) {
            throw std::system_error(errno, std::generic_category(), "eventfd");
        }
    }

    void wakeUp() const {
        const std::uint64_t one = 1;
        (void)!::write(wake.get(), &one, sizeof one);
    }

    void cancel(std::uint64_t id) {
        std::shared_ptr<PendingCall> withdrawn;
        {
            std::lock_guard lock(mutex);
            const auto found = calls.find(id);
            if (found == calls.end() || found->second->cancelDeadline) {
                return;
            }
            PendingCall& call = *found->second;
            if (call.state == PendingCall::State::waiting) {
                withdrawn = std::move(found->second);
                calls.erase(found);
                // Released by the client's thread: this may run inside the call's own stop callback.
                retired.push_back(withdrawn);
            } else {
                call.cancelDeadline = Clock::now() + settings.cancelGrace;
                outgoing.push_back(Outgoing{id, true});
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
            for (auto& [id, call] : calls) {
                if (call->state != PendingCall::State::waiting && call->facts.outputDirectory) {
                    shutdownOutputDirectories.push_back(*call->facts.outputDirectory);
                }
                taken.push_back(std::move(call));
            }
            calls.clear();
            outgoing.clear();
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
                endWorker(End::misbehaved);
            }
            if (!goOn) {
                break;
            }
        }
        endWorker(End::shutdown);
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
                wantWrite = blocked.has_value() || nextSendable().has_value();
            }
            timeout = millisecondsToNextDeadline();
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
        checkDeadlines();
        endWorkerIfUnused();
        return true;
    }

    // --- which calls may go to the worker now (all under the mutex) ---

    [[nodiscard]] bool anyInFlight() const {
        return std::any_of(calls.begin(), calls.end(), [](const auto& entry) {
            return entry.second->state != PendingCall::State::waiting;
        });
    }

    // The first queued frame that may be sent now: any cancel; a call, and while suspects are left only a
    // suspect, alone.
    [[nodiscard]] std::optional<std::size_t> nextSendable() const {
        const bool suspects =
            std::any_of(calls.begin(), calls.end(), [](const auto& entry) { return entry.second->suspect; });
        const bool alone = !anyInFlight();
        for (std::size_t i = 0; i < outgoing.size(); ++i) {
            if (outgoing[i].cancel) {
                return i;
            }
            const auto found = calls.find(outgoing[i].id);
            if (found == calls.end() || found->second->state != PendingCall::State::waiting) {
                return i; // stale: taken off the queue by writeQueued
            }
            if (!suspects || (found->second->suspect && alone)) {
                return i;
            }
        }
        return std::nullopt;
    }

    // A worker asked to go if it served only one operation (endWorkerIfItServedOnly).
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
            const bool onlyThat =
                std::all_of(workerOperations.begin(), workerOperations.end(),
                            [&](const std::string& served) { return served == operation; }) &&
                std::all_of(calls.begin(), calls.end(),
                            [&](const auto& entry) { return entry.second->operation == operation; });
            if (!onlyThat) {
                return;
            }
            // What was getting ready completes as cancelled rather than going to a next worker.
            for (auto entry = calls.begin(); entry != calls.end();) {
                if (entry->second->state == PendingCall::State::waiting) {
                    withdrawn.push_back(std::move(entry->second));
                    entry = calls.erase(entry);
                } else {
                    entry->second->cancelDeadline = Clock::now();
                    ++entry;
                }
            }
        }
        endWorker(End::unused);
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
            const bool waiting = std::any_of(calls.begin(), calls.end(), [](const auto& entry) {
                return entry.second->state == PendingCall::State::waiting;
            });
            if (stopping || worker || !waiting) {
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
        workerOperations.clear();
        workerAnswered = false;
        ++startedWorkers;
        DebugLog::write("engine worker",
                        "started" + (worker->process ? " as process " + std::to_string(*worker->process)
                                                     : std::string()));
        // Every call waiting goes to the new worker in call order (the map is ordered by id), suspects first.
        outgoing.clear();
        for (const bool suspects : {true, false}) {
            for (const auto& [id, call] : calls) {
                if (call->state == PendingCall::State::waiting && call->suspect == suspects) {
                    outgoing.push_back(Outgoing{id, false});
                }
            }
        }
    }

    void failWaiting(const QuilloryError& error) {
        std::vector<std::shared_ptr<PendingCall>> failed;
        {
            std::lock_guard lock(mutex);
            for (auto entry = calls.begin(); entry != calls.end();) {
                if (entry->second->state == PendingCall::State::waiting) {
                    failed.push_back(std::move(entry->second));
                    entry = calls.erase(entry);
                } else {
                    ++entry;
                }
            }
        }
        for (const auto& call : failed) {
            call->fail(Failure::from(error));
        }
    }

    int millisecondsToNextDeadline() const {
        std::optional<Clock::time_point> next;
        for (const auto& [id, call] : calls) {
            std::optional<Clock::time_point> due = call->cancelDeadline;
            if (!due && call->state == PendingCall::State::started) {
                due = call->deadline;
            }
            if (due && (!next || *due < *next)) {
                next = due;
            }
        }
        if (!next) {
            return -1;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
        return static_cast<int>(std::clamp<std::int64_t>(left, 0, 3'600'000));
    }

    void checkDeadlines() {
        std::optional<std::uint64_t> unanswered;
        std::optional<std::uint64_t> overBudget;
        {
            std::lock_guard lock(mutex);
            if (!worker) {
                return;
            }
            const Clock::time_point now = Clock::now();
            for (const auto& [id, call] : calls) {
                if (call->cancelDeadline && *call->cancelDeadline <= now) {
                    unanswered = id;
                    break;
                }
                if (!call->cancelDeadline && call->state == PendingCall::State::started &&
                    call->deadline <= now && !overBudget) {
                    overBudget = id;
                }
            }
        }
        if (unanswered) {
            endWorker(End::cancelUnanswered, *unanswered);
        } else if (overBudget) {
            endWorker(End::overBudget, *overBudget);
        }
    }

    void writeQueued() {
        while (true) {
            std::optional<std::pair<Outgoing, wire::OutgoingFrame>> next;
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
                std::optional<Outgoing> entry;
                std::shared_ptr<const std::vector<std::uint8_t>> request;
                std::vector<FileDescriptor> files;
                {
                    std::lock_guard lock(mutex);
                    while (!entry) {
                        const std::optional<std::size_t> index = nextSendable();
                        if (!index) {
                            break;
                        }
                        const Outgoing candidate = outgoing[*index];
                        outgoing.erase(outgoing.begin() + static_cast<std::ptrdiff_t>(*index));
                        const auto found = calls.find(candidate.id);
                        if (found == calls.end()) {
                            continue;
                        }
                        const bool waiting = found->second->state == PendingCall::State::waiting;
                        if (candidate.cancel ? waiting : !waiting) {
                            continue; // a cancel for a call not sent, or a call sent already
                        }
                        entry = candidate;
                        request = found->second->request;
                        if (!candidate.cancel) {
                            // Copies: the call keeps its own for a next worker, should this one die.
                            for (const FileDescriptor& file : found->second->files) {
                                files.emplace_back(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
                            }
                        }
                    }
                }
                if (!entry) {
                    return;
                }
                try {
                    if (std::any_of(files.begin(), files.end(), [](const auto& file) { return !file; })) {
                        throw std::system_error(errno, std::generic_category(), "duplicating an input");
                    }
                    next.emplace(*entry, wire::makeFrame(entry->cancel
                                                             ? wire::encode(wire::Message::cancel(entry->id))
                                                             : *request,
                                                         std::move(files)));
                } catch (const std::exception& error) {
                    failCall(entry->id, Failure{Failure::Kind::other, std::nullopt, error.what()});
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
                // The worker's end is gone; reading sees it and ends the worker. The frame is sent again
                // to the next one (its call is still waiting).
                return;
            }
            if (!next->first.cancel) {
                std::lock_guard lock(mutex);
                if (const auto found = calls.find(next->first.id); found != calls.end()) {
                    found->second->state = PendingCall::State::sent;
                    workerOperations.insert(found->second->operation);
                }
            }
        }
    }

    void failCall(std::uint64_t id, Failure failure) {
        std::shared_ptr<PendingCall> call = takeCall(id);
        if (call) {
            call->fail(std::move(failure));
        }
    }

    std::shared_ptr<PendingCall> takeCall(std::uint64_t id) {
        std::lock_guard lock(mutex);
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
                endWorker(End::closed);
                return;
            }
            if (const auto* malformed = std::get_if<wire::Malformed>(&received)) {
                DebugLog::write("engine worker",
                                std::string("sent a ") + std::string(wire::describe(malformed->fault)));
                endWorker(End::misbehaved);
                return;
            }
            std::optional<wire::Message> message = wire::decode(std::get<wire::Received>(received).body);
            if (!message || !handle(*message)) {
                DebugLog::write("engine worker", "sent a message that is not an answer");
                endWorker(End::misbehaved);
                return;
            }
        }
    }

    // False when the message is one the worker must not send.
    bool handle(wire::Message& message) {
        using Kind = wire::Message::Kind;
        if (message.kind != Kind::call && message.kind != Kind::cancel) {
            std::lock_guard lock(mutex);
            workerAnswered = true;
        }
        switch (message.kind) {
        case Kind::call:
        case Kind::cancel:
            return false;
        case Kind::started: {
            std::lock_guard lock(mutex);
            if (const auto found = calls.find(message.id); found != calls.end()) {
                PendingCall& call = *found->second;
                call.state = PendingCall::State::started;
                call.deadline = Clock::now() + settings.callTimeLimit;
            }
            return true;
        }
        case Kind::progress: {
            ProgressHandler report;
            {
                std::lock_guard lock(mutex);
                const auto found = calls.find(message.id);
                if (found == calls.end() || message.fraction <= found->second->progress) {
                    return true;
                }
                PendingCall& call = *found->second;
                call.progress = message.fraction;
                // Progress shows the body is moving: its time budget starts again.
                call.deadline = Clock::now() + settings.callTimeLimit;
                report = call.onProgress;
            }
            if (report) {
                report(message.fraction);
            }
            return true;
        }
        case Kind::result: {
            std::shared_ptr<PendingCall> call = takeCall(message.id);
            if (!call) {
                return true; // answered after the client gave it up (cancelled while it was sent)
            }
            if (!call->deliver(message.payload)) {
                call->fail(
                    Failure::from(QuilloryError::engineStopped(call->facts.inputName, "result not valid")));
                return false;
            }
            return true;
        }
        case Kind::failure: {
            std::shared_ptr<PendingCall> call = takeCall(message.id);
            if (!call) {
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
        }
        return false;
    }

    void endWorker(End end, std::uint64_t culprit = 0) {
        std::optional<WorkerConnection> ending;
        std::vector<std::filesystem::path> outputDirectories;
        {
            std::lock_guard lock(mutex);
            ending = std::move(worker);
            worker.reset();
            blocked.reset();
            outgoing.clear();
            outputDirectories.swap(shutdownOutputDirectories);
            for (const auto& [id, call] : calls) {
                if (call->state != PendingCall::State::waiting && call->facts.outputDirectory) {
                    outputDirectories.push_back(*call->facts.outputDirectory);
                }
            }
        }
        if (!ending) {
            if (!outputDirectories.empty() && settings.removeLeftovers) {
                settings.removeLeftovers(std::nullopt, outputDirectories);
            }
            return;
        }
        std::optional<int> status;
        const auto endStarted = Clock::now();
        if (ending->process) {
            // Quitting waits only briefly: a worker that holds a lot of memory takes a while to be torn
            // down, and what it left is then removed by the next start's sweep instead.
            status =
                endWorkerProcess(*ending->process, end == End::shutdown ? kQuitWaitLimit : kEndWaitLimit);
        }
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - endStarted);
        ending->socket.reset();
        // A worker that ended itself (idle) exits with 0 and had begun nothing; any other end of a worker
        // we did not end ourselves is a crash.
        const bool cleanExit =
            end == End::closed && status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
        const bool crashed = (end == End::closed && !cleanExit) || end == End::misbehaved;
        static constexpr const char* kEnds[] = {"its socket closed",
                                                "it misbehaved",
                                                "a cancel was not answered",
                                                "a call ran over its time",
                                                "it was started for nothing that came",
                                                "quitting"};
        DebugLog::write("engine worker", std::string("ended: ") + kEnds[static_cast<int>(end)] + " (" +
                                             describeStatus(status) + ", " + std::to_string(waited.count()) +
                                             " ms to end)");

        std::vector<std::pair<std::shared_ptr<PendingCall>, Failure>> finished;
        {
            std::lock_guard lock(mutex);
            // A worker that keeps dying before it answers anything (a broken installation, a library that
            // can't load) would otherwise be started again for ever: after a few, every call fails.
            silentCrashes = crashed && !workerAnswered ? silentCrashes + 1 : 0;
            const bool givingUp = silentCrashes >= settings.crashLimit;
            if (givingUp) {
                silentCrashes = 0;
            }
            // The input that stalled an engine: other calls begun on it were most likely stalled by it too.
            std::vector<std::filesystem::path> stalledInputs;
            if (const auto found = calls.find(culprit); end == End::overBudget && found != calls.end()) {
                stalledInputs = found->second->facts.inputs;
            }
            const auto onStalledInput = [&](const PendingCall& call) {
                return std::any_of(call.facts.inputs.begin(), call.facts.inputs.end(),
                                   [&](const auto& input) {
                                       return std::find(stalledInputs.begin(), stalledInputs.end(), input) !=
                                              stalledInputs.end();
                                   });
            };
            for (auto entry = calls.begin(); entry != calls.end();) {
                PendingCall& call = *entry->second;
                if (call.state == PendingCall::State::waiting && !givingUp) {
                    ++entry;
                    continue;
                }
                const bool begun = call.state == PendingCall::State::started;
                std::optional<Failure> failure;
                if (end == End::shutdown || call.cancelDeadline) {
                    failure = Failure::cancelled();
                } else if (end == End::overBudget &&
                           (entry->first == culprit || (begun && onStalledInput(call)))) {
                    failure = Failure::from(QuilloryError::processingTimeExceeded(call.facts.inputName));
                } else if ((crashed || end == End::closed) && begun && call.suspect) {
                    failure = Failure::from(
                        QuilloryError::engineStopped(call.facts.inputName, describeStatus(status)));
                } else if ((crashed || end == End::closed) && begun) {
                    call.suspect = true; // goes again, alone
                } else if (crashed && (givingUp || ++call.crashes >= settings.crashLimit)) {
                    failure = Failure::from(
                        QuilloryError::engineStopped(call.facts.inputName, describeStatus(status)));
                }
                if (failure) {
                    finished.emplace_back(std::move(entry->second), std::move(*failure));
                    entry = calls.erase(entry);
                    continue;
                }
                // Never begun, begun where the worker crashed for the first time, or ended by us for another
                // call's sake: it goes to the next worker.
                call.state = PendingCall::State::waiting;
                call.progress = -1;
                ++entry;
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
    const FileDescriptor wake;
    mutable std::mutex mutex;
    std::map<std::uint64_t, std::shared_ptr<PendingCall>> calls;
    std::deque<Outgoing> outgoing;
    std::optional<std::pair<Outgoing, wire::OutgoingFrame>> blocked;
    std::optional<WorkerConnection> worker;
    std::set<std::string> workerOperations; // what the running worker has been sent
    std::optional<std::string> endIfServedOnly;
    std::vector<std::shared_ptr<PendingCall>> retired;
    std::vector<std::filesystem::path> shutdownOutputDirectories;
    std::uint64_t nextID = 1;
    std::uint64_t startedWorkers = 0;
    bool workerAnswered = false;
    int silentCrashes = 0;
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
    for (const auto& [id, call] : core_->calls) {
        if (call->state == PendingCall::State::started) {
            names.push_back(call->facts.inputName);
        }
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
            core_->calls.emplace(pending->id, pending);
            core_->outgoing.push_back(Core::Outgoing{pending->id, false});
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

// SPDX-License-Identifier: GPL-3.0-or-later
// What the engine worker client decides, apart from the socket: which frame goes to the worker next, when a
// worker is started or replaced, when a call has run out of time, and, when a worker ends, which calls fail
// and which go again. Plain logic over call ids; every time comes from the caller's clock, so it is tested
// without processes or sockets. Not thread-safe: the client holds its lock around every use.
//
// A call is waiting (for a worker), being sent (its frame is taken but not yet through the socket), sent
// (the worker has it and has not answered) or started (the worker reports its body has begun). Sent and
// started calls are in flight.
//
// Time: a started call may go `callTimeLimit` without progress. A sent call that has not started yet is
// under the same limit, counted from when it was sent or from the worker's last sign of life (a call
// started, progressed or answered), whichever is later: a call that waits in the worker's queue behind
// others that move is not late, but one whose first open of its file hangs (a stalled mount, a decoder that
// loops before its body) is, once the worker has nothing else to show. A worker that has said nothing yet
// may still be starting: calls sent to it get one limit more.
//
// When a worker ends, who is charged:
//  - a crash (a crash signal, an exit the client did not ask for, a malformed answer): every call in flight
//    could have caused it, begun or not (a decoder may crash at the first open of its file, before the body
//    is reported). Each becomes a suspect. A suspect goes again alone: nothing else is in flight while it
//    is, so a suspect in flight when a worker crashes is the cause, and fails (engineStopped). Calls still
//    waiting were never with that worker and are not charged;
//  - a kill from outside (SIGKILL the client did not send: the out-of-memory killer, the user): nobody is
//    charged and the calls in flight go again as before. So that a file that reliably gets its worker
//    killed can't loop, each call counts the kills it was in flight for: from the `crashLimit`th on it is a
//    suspect (it goes alone), and one more kill fails it (engineStopped);
//  - a call over its time: a started call fails (processingTimeExceeded) with every other started call on
//    the same input (the file stalls the engines). A call over its time that never started fails when it
//    was alone in flight; otherwise each unstarted call over its time becomes a suspect (so the one that
//    stalls is found alone, within one more time limit) and the others go again uncharged;
//  - a cancel not answered within `cancelGrace`: that call completes as cancelled, the others go again;
//  - the worker ended itself (idle): the calls go again;
//  - the client ended a worker that served only one operation (endUnused: one started only to get ready
//    for a drag that did not come): its calls of that operation complete as cancelled, anything that came
//    after the decision goes to the next worker;
//  - quitting: every call completes as cancelled.
// A worker that crashes `crashLimit` times in a row before it answers anything (a broken installation, a
// library that can't load) fails every call instead of being started for ever.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

class WorkerCallLedger {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::chrono::milliseconds callTimeLimit{std::chrono::seconds(45)};
        std::chrono::milliseconds cancelGrace{std::chrono::seconds(1)};
        // Crashes in a row of workers that answered nothing, and outside kills a call lives through, before
        // the client gives up on them.
        int crashLimit = 3;
    };

    // How a worker ended, as far as charging goes.
    enum class End {
        crashed,          // a crash signal, an exit the client did not ask for, or it misbehaved
        killed,           // SIGKILL the client did not send
        exited,           // it ended itself cleanly (its idle limit)
        cancelUnanswered, // ended by the client: a cancelled call did not answer within the grace
        overTime,         // ended by the client: a call ran out of time
        unused,           // ended by the client: it served only an operation no longer wanted (endUnused)
        shutdown,         // quitting
    };
    // How a worker the client did not end ended, from its wait status (none: not known, or no process).
    [[nodiscard]] static End endFromStatus(const std::optional<int>& waitStatus);

    enum class State { waiting, sending, sent, started };

    struct Frame {
        std::uint64_t id = 0;
        bool cancel = false;
        bool operator==(const Frame&) const = default;
    };

    enum class Verdict { cancelled, timeExceeded, engineStopped };
    struct Failed {
        std::uint64_t id = 0;
        Verdict verdict = Verdict::engineStopped;
        bool operator==(const Failed&) const = default;
    };

    // What made a worker due to be ended.
    struct Due {
        End end = End::overTime; // cancelUnanswered or overTime
        std::uint64_t id = 0;
        bool operator==(const Due&) const = default;
    };

    enum class CancelAction { none, withdraw, sendCancel };

    explicit WorkerCallLedger(Limits limits) : limits_(limits) {}

    // --- calls ---

    // A new call (ids grow with call order) of `operation` on `inputs`.
    void add(std::uint64_t id, std::string operation, std::vector<std::filesystem::path> inputs);
    // The call is over (answered, or failed by the client); forgets it.
    void remove(std::uint64_t id);
    // The call's caller asks to stop: a waiting call is withdrawn (and forgotten); one in flight gets a
    // cancel frame and `cancelGrace` to answer.
    CancelAction cancel(std::uint64_t id, Clock::time_point now);
    [[nodiscard]] bool contains(std::uint64_t id) const { return calls_.contains(id); }
    [[nodiscard]] std::optional<State> state(std::uint64_t id) const;
    [[nodiscard]] bool isSuspect(std::uint64_t id) const;
    [[nodiscard]] std::vector<std::uint64_t> inState(State state) const;
    [[nodiscard]] std::vector<std::uint64_t> inFlight() const; // being sent, sent or started

    // --- the worker ---

    // Whether a worker must be started: there is none and calls wait.
    [[nodiscard]] bool needsWorker() const;
    void workerStarted();
    [[nodiscard]] bool hasWorker() const { return hasWorker_; }
    // Whether the worker is to go because it served only `operation` (a worker started only to get ready,
    // for a drag that did not come): every call it has been sent and every call there is are of
    // `operation`. If so, its calls are withdrawn: those waiting are forgotten and returned (they complete
    // as cancelled now), those in flight complete as cancelled once the client has ended the worker
    // (workerEnded(End::unused)). Otherwise nothing changes and nothing is returned.
    [[nodiscard]] std::optional<std::vector<std::uint64_t>> endUnused(std::string_view operation,
                                                                      Clock::time_point now);

    // --- frames ---

    // The next frame that may go to the worker now: a cancel first; a call, and while there are suspects,
    // only a suspect with nothing else in flight.
    [[nodiscard]] std::optional<Frame> nextFrame() const;
    // The client took `frame` to send (a call is then being sent; a cancel leaves the queue).
    void taken(const Frame& frame);
    // A call's frame went through the socket (the worker has now been sent its operation).
    void sent(std::uint64_t id, Clock::time_point now);

    // --- what the worker says ---

    // Any answer, progress or start from the worker: it is alive, and the calls queued in it are not late.
    void heard(Clock::time_point now);
    // A call's body began (the worker is heard too).
    void started(std::uint64_t id, Clock::time_point now);
    // Progress of `fraction`; false when it is no news (not more than before, or an unknown call). The
    // worker is heard either way.
    bool progressed(std::uint64_t id, double fraction, Clock::time_point now);

    // --- time ---

    [[nodiscard]] std::optional<Clock::time_point> nextDeadline() const;
    // A call whose time is up at `now`, if any: an unanswered cancel first, then a started call, then one
    // sent and not started.
    [[nodiscard]] std::optional<Due> due(Clock::time_point now) const;

    // --- the end of a worker ---

    // The worker is gone (`culprit`: the call named by `due` for cancelUnanswered and overTime; `now`: when
    // the client decided to end it). Returns the calls that fail now, forgotten; the rest wait for the next
    // worker.
    std::vector<Failed> workerEnded(End end, std::uint64_t culprit, Clock::time_point now);

private:
    struct Call {
        std::string operation;
        std::vector<std::filesystem::path> inputs;
        State state = State::waiting;
        bool suspect = false;
        int outsideKills = 0;
        double progress = -1;
        Clock::time_point deadline{};
        std::optional<Clock::time_point> cancelDeadline;
    };

    [[nodiscard]] bool anyInFlight() const;
    [[nodiscard]] static bool isInFlight(const Call& call) { return call.state != State::waiting; }

    Limits limits_;
    std::map<std::uint64_t, Call> calls_; // by id: call order
    std::deque<std::uint64_t> cancels_;   // calls whose cancel frame is to be sent
    std::set<std::string, std::less<>> workerOperations_; // what the running worker has been sent
    bool hasWorker_ = false;
    bool workerAnswered_ = false;
    int silentCrashes_ = 0;
};

} // namespace quillory

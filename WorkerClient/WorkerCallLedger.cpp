// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkerCallLedger.h"

#include <sys/wait.h>

#include <algorithm>
#include <csignal>

namespace quillory {

// Only a clean exit with status 0 counts as `exited`; any other exit code, say 3, is `crashed`
// like a fatal signal. The status can't tell whether a SIGKILL was the client's own, so a caller
// that ended the worker itself has to pass its own reason to workerEnded() instead.
WorkerCallLedger::End WorkerCallLedger::endFromStatus(const std::optional<int>& waitStatus) {
    // With no status to go by, the end is charged as a crash, so a call that may have caused it is
    // not resent without limit.
    if (!waitStatus) {
        return End::crashed;
    }
    if (WIFEXITED(*waitStatus) && WEXITSTATUS(*waitStatus) == 0) {
        return End::exited;
    }
    // A crash raises its own signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT from a failed check, SIGSYS
    // from the seccomp filter); SIGKILL comes from outside: the kernel's out-of-memory killer or a person.
    if (WIFSIGNALED(*waitStatus) && WTERMSIG(*waitStatus) == SIGKILL) {
        return End::killed;
    }
    return End::crashed;
}

void WorkerCallLedger::add(std::uint64_t id, std::string operation, std::vector<std::filesystem::path> inputs) {
    Call call;
    call.operation = std::move(operation);
    call.inputs = std::move(inputs);
    // An id added twice replaces the earlier record, with its state, deadline and suspect mark.
    calls_.insert_or_assign(id, std::move(call));
}

void WorkerCallLedger::remove(std::uint64_t id) {
    calls_.erase(id);
    // A cancel still queued for this call must go too, or nextFrame() would offer one for a call
    // the ledger no longer holds.
    std::erase(cancels_, id);
}

// A waiting call is dropped here and now, so the caller has to complete it. One already handed
// over stays in the ledger until it answers or its grace runs out. A second cancel returns `none`,
// so repeating it can't push the deadline back.
WorkerCallLedger::CancelAction WorkerCallLedger::cancel(std::uint64_t id, Clock::time_point now) {
    const auto found = calls_.find(id);
    if (found == calls_.end() || found->second.cancelDeadline) {
        return CancelAction::none;
    }
    if (found->second.state == State::waiting) {
        calls_.erase(found);
        return CancelAction::withdraw;
    }
    // The grace runs from the request, not from when the cancel frame is written, so a blocked
    // socket can't prolong it.
    found->second.cancelDeadline = now + limits_.cancelGrace;
    cancels_.push_back(id);
    return CancelAction::sendCancel;
}

std::optional<WorkerCallLedger::State> WorkerCallLedger::state(std::uint64_t id) const {
    const auto found = calls_.find(id);
    return found == calls_.end() ? std::nullopt : std::optional(found->second.state);
}

bool WorkerCallLedger::isSuspect(std::uint64_t id) const {
    const auto found = calls_.find(id);
    return found != calls_.end() && found->second.suspect;
}

std::vector<std::uint64_t> WorkerCallLedger::inState(State state) const {
    std::vector<std::uint64_t> ids;
    for (const auto& [id, call] : calls_) {
        if (call.state == state) {
            ids.push_back(id);
        }
    }
    return ids;
}

std::vector<std::uint64_t> WorkerCallLedger::inFlight() const {
    std::vector<std::uint64_t> ids;
    for (const auto& [id, call] : calls_) {
        if (isInFlight(call)) {
            ids.push_back(id);
        }
    }
    return ids;
}

bool WorkerCallLedger::needsWorker() const {
    return !hasWorker_ && std::any_of(calls_.begin(), calls_.end(),
                                      [](const auto& entry) { return entry.second.state == State::waiting; });
}

// Resets what is known per worker. `silentCrashes_` is deliberately left alone, since it counts
// across workers.
void WorkerCallLedger::workerStarted() {
    hasWorker_ = true;
    workerAnswered_ = false;
    workerOperations_.clear();
}

bool WorkerCallLedger::anyInFlight() const {
    return std::any_of(calls_.begin(), calls_.end(),
                       [](const auto& entry) { return isInFlight(entry.second); });
}

// Returns nullopt when the worker must stay. Otherwise the ids returned have left the ledger and
// are the caller's to complete, while calls already handed over stay until workerEnded(). An empty
// list still means yes: with no call left, due() reports nothing, so the result is the caller's
// only sign to end the worker.
std::optional<std::vector<std::uint64_t>> WorkerCallLedger::endUnused(std::string_view operation,
                                                                      Clock::time_point now) {
    // Both checks are needed: `workerOperations_` remembers calls that have since finished, and
    // `calls_` covers those not yet sent. A worker that was sent nothing passes the first check.
    const bool onlyThat =
        hasWorker_ &&
        std::all_of(workerOperations_.begin(), workerOperations_.end(),
                    [&](const std::string& served) { return served == operation; }) &&
        std::all_of(calls_.begin(), calls_.end(),
                    [&](const auto& entry) { return entry.second.operation == operation; });
    if (!onlyThat) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> withdrawn;
    for (auto entry = calls_.begin(); entry != calls_.end();) {
        if (entry->second.state == State::waiting) {
            withdrawn.push_back(entry->first);
            std::erase(cancels_, entry->first);
            entry = calls_.erase(entry);
        } else {
            // Completes as cancelled when the worker has ended, as one whose cancel went unanswered.
            entry->second.cancelDeadline = now;
            ++entry;
        }
    }
    return withdrawn;
}

// Only looks: the same frame is offered again until taken() records it.
std::optional<WorkerCallLedger::Frame> WorkerCallLedger::nextFrame() const {
    if (!hasWorker_) {
        return std::nullopt;
    }
    // Cancels go ahead of calls and are not held back by a suspect running alone.
    if (!cancels_.empty()) {
        return Frame{cancels_.front(), true};
    }
    // One suspect is enough to stop ordinary calls, even while it is itself in flight. With
    // suspects 4 and 7 and an ordinary call 9, one suspect goes once nothing is in flight, the
    // other after it has left, and 9 last. This isolation is what lets workerEnded() blame a
    // suspect for a crash.
    const bool suspects =
        std::any_of(calls_.begin(), calls_.end(), [](const auto& entry) { return entry.second.suspect; });
    if (suspects && anyInFlight()) {
        return std::nullopt;
    }
    for (const auto& [id, call] : calls_) {
        if (call.state == State::waiting && (!suspects || call.suspect)) {
            return Frame{id, false};
        }
    }
    return std::nullopt;
}

void WorkerCallLedger::taken(const Frame& frame) {
    if (frame.cancel) {
        std::erase(cancels_, frame.id);
        return;
    }
    if (const auto found = calls_.find(frame.id); found != calls_.end()) {
        found->second.state = State::sending;
    }
}

void WorkerCallLedger::sent(std::uint64_t id, Clock::time_point now) {
    // Only a call still in `sending` moves on, so one removed or already further along is not put
    // back.
    if (const auto found = calls_.find(id); found != calls_.end() && found->second.state == State::sending) {
        found->second.state = State::sent;
        // Kept after the call is finished and removed, so endUnused() can tell that the worker has
        // done other work.
        workerOperations_.insert(found->second.operation);
        // A worker not heard from yet may still be starting (loading its libraries on a busy machine): that
        // is not the call's time.
        found->second.deadline = now + limits_.callTimeLimit * (workerAnswered_ ? 1 : 2);
    }
}

// Any sign of life renews the time of calls the worker has not begun, as they may just be queued
// behind others. Begun calls get nothing from it: only their own progress counts.
void WorkerCallLedger::heard(Clock::time_point now) {
    workerAnswered_ = true;
    for (auto& [id, call] : calls_) {
        if (call.state == State::sent) {
            // The maximum keeps the doubled starting allowance. With a limit of 45 s, a call sent
            // at 0 s to a silent worker is due at 90 s; hearing at 10 s leaves 90, hearing at 60 s
            // makes it 105.
            call.deadline = std::max(call.deadline, now + limits_.callTimeLimit);
        }
    }
}

void WorkerCallLedger::started(std::uint64_t id, Clock::time_point now) {
    heard(now);
    if (const auto found = calls_.find(id); found != calls_.end() && isInFlight(found->second)) {
        found->second.state = State::started;
        // Set outright, so the starting allowance ends here: begun at 10 s with a 45 s limit, a
        // call due at 90 s is now due at 55 s.
        found->second.deadline = now + limits_.callTimeLimit;
    }
}

// True only when the fraction rises. A repeated or lower value returns false and doesn't restart
// the call's time, so a body reporting 0.4 over and over still runs out.
bool WorkerCallLedger::progressed(std::uint64_t id, double fraction, Clock::time_point now) {
    heard(now);
    const auto found = calls_.find(id);
    if (found == calls_.end() || !isInFlight(found->second) || fraction <= found->second.progress) {
        return false;
    }
    found->second.progress = fraction;
    // Progress shows the body is moving: its time starts again.
    found->second.deadline = now + limits_.callTimeLimit;
    return true;
}

std::optional<WorkerCallLedger::Clock::time_point> WorkerCallLedger::nextDeadline() const {
    std::optional<Clock::time_point> next;
    for (const auto& [id, call] : calls_) {
        // A cancelled call is timed by its grace alone; its ordinary deadline no longer matters.
        std::optional<Clock::time_point> due = call.cancelDeadline;
        if (!due && (call.state == State::sent || call.state == State::started)) {
            due = call.deadline;
        }
        if (due && (!next || *due < *next)) {
            next = due;
        }
    }
    return next;
}

// An expired cancel wins over any call that ran over its time. A deadline equal to `now` is
// already due, so waking exactly at nextDeadline() finds it.
std::optional<WorkerCallLedger::Due> WorkerCallLedger::due(Clock::time_point now) const {
    if (!hasWorker_) {
        return std::nullopt;
    }
    std::optional<Due> unstarted;
    std::optional<Due> begun;
    for (const auto& [id, call] : calls_) {
        if (call.cancelDeadline) {
            if (*call.cancelDeadline <= now) {
                return Due{End::cancelUnanswered, id};
            }
            continue;
        }
        if (call.deadline > now) {
            continue;
        }
        if (call.state == State::started && !begun) {
            begun = Due{End::overTime, id};
        } else if (call.state == State::sent && !unstarted) {
            unstarted = Due{End::overTime, id};
        }
    }
    // A begun call is blamed first, because the unstarted ones may merely have been stuck behind
    // it.
    return begun ? begun : unstarted;
}

// Settles every call after a worker's end: those returned are erased and must be completed by the
// caller, the rest are left waiting for the next worker. `culprit` matters only for `overTime`.
std::vector<WorkerCallLedger::Failed> WorkerCallLedger::workerEnded(End end, std::uint64_t culprit,
                                                                    Clock::time_point now) {
    hasWorker_ = false;
    // Nothing is lost: each call with a queued cancel has a cancel deadline and gets its verdict
    // below.
    cancels_.clear();
    const bool crashed = end == End::crashed;
    const bool killed = end == End::killed;
    if (!killed) {
        // A worker that keeps dying before it answers anything would otherwise be started again for ever.
        silentCrashes_ = crashed && !workerAnswered_ ? silentCrashes_ + 1 : 0;
    }
    // With a limit of 3, the third silent crash in a row fails every call not cancelled, even
    // those never sent. The count then starts afresh for later calls.
    const bool givingUp = silentCrashes_ >= limits_.crashLimit;
    if (givingUp) {
        silentCrashes_ = 0;
    }
    // Counted before the loop, which changes states and erases calls as it goes.
    const long delivered = std::count_if(calls_.begin(), calls_.end(), [](const auto& entry) {
        return entry.second.state == State::sent || entry.second.state == State::started;
    });
    // The call that ran out of time, and the input it stalls on: other calls begun on it were most likely
    // stalled by it too.
    const auto overdue = end == End::overTime ? calls_.find(culprit) : calls_.end();
    const bool overdueBegun = overdue != calls_.end() && overdue->second.state == State::started;
    // A copy, because the overdue call may be erased before others are compared with its inputs.
    const std::vector<std::filesystem::path> stalled =
        overdueBegun ? overdue->second.inputs : std::vector<std::filesystem::path>{};
    const auto onStalledInput = [&](const Call& call) {
        return std::any_of(call.inputs.begin(), call.inputs.end(), [&](const auto& input) {
            return std::find(stalled.begin(), stalled.end(), input) != stalled.end();
        });
    };

    std::vector<Failed> failed;
    for (auto entry = calls_.begin(); entry != calls_.end();) {
        const std::uint64_t id = entry->first;
        Call& call = entry->second;
        const bool withWorker = call.state == State::sent || call.state == State::started;
        if (!givingUp && !call.cancelDeadline && end != End::shutdown && !withWorker) {
            // Waiting, or its frame never went through: this worker never had it.
            call.state = State::waiting;
            ++entry;
            continue;
        }
        std::optional<Verdict> verdict;
        if (end == End::shutdown || call.cancelDeadline) {
            verdict = Verdict::cancelled;
        } else if (givingUp) {
            verdict = Verdict::engineStopped;
        } else if (end == End::overTime) {
            // An unstarted culprit fails only if the worker had no other call. If two sent calls
            // stall together, `delivered` is 2: both become suspects and go again alone, and the
            // one that stalls then fails with `delivered` at 1.
            if (id == culprit && (overdueBegun || delivered == 1)) {
                verdict = Verdict::timeExceeded;
            } else if (call.state == State::started && onStalledInput(call)) {
                verdict = Verdict::timeExceeded;
            } else if (!overdueBegun && call.state == State::sent && call.deadline <= now) {
                call.suspect = true; // stalled with others: goes again alone
            }
        } else if (crashed) {
            // The mark may also come from a shared stall or repeated outside kills, so such a call
            // fails at its first crash.
            if (call.suspect) {
                verdict = Verdict::engineStopped; // it was alone in flight
            } else {
                call.suspect = true;
            }
        } else if (killed) {
            ++call.outsideKills;
            // With a limit of 3, kills one and two just send the call again, the third makes it a
            // suspect and the fourth fails it.
            if (call.outsideKills > limits_.crashLimit) {
                verdict = Verdict::engineStopped; // alone in flight, as the last kills before
            } else if (call.outsideKills == limits_.crashLimit) {
                call.suspect = true;
            }
        }
        if (verdict) {
            failed.push_back(Failed{id, *verdict});
            entry = calls_.erase(entry);
            continue;
        }
        // Goes to the next worker.
        call.state = State::waiting;
        // Below any real fraction, so a first report of 0 from the next worker counts as progress.
        call.progress = -1;
        ++entry;
    }
    return failed;
}

} // namespace quillory

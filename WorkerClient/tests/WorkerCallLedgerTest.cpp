// SPDX-License-Identifier: GPL-3.0-or-later
// The worker client's decisions without a worker: what is sent next, who is charged when a worker crashes,
// is killed or runs out of time, and when a worker that only got ready goes. Time is a manual clock; "workers" are
// simulated by the test, which says what each one does with the calls it has.
#include "WorkerCallLedger.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <set>

using namespace quillory;
using namespace std::chrono_literals;

namespace {

using Ledger = WorkerCallLedger;
using End = Ledger::End;
using Verdict = Ledger::Verdict;

constexpr auto kLimit = 45s;
constexpr const char* kCutout = "cutout";

class Drop {
public:
    explicit Drop(int calls, Ledger::Limits limits = {kLimit, 1s, 3}) : ledger(limits) {
        for (int id = 1; id <= calls; ++id) {
            ledger.add(static_cast<std::uint64_t>(id), kCutout, {"/in/p" + std::to_string(id) + ".jpg"});
        }
    }

    // Starts a worker when one is needed and sends it whatever the ledger lets go; the ids sent.
    std::vector<std::uint64_t> send() {
        if (ledger.needsWorker()) {
            ledger.workerStarted();
            ++workers;
        }
        std::vector<std::uint64_t> sent;
        while (const auto frame = ledger.nextFrame()) {
            ledger.taken(*frame);
            if (!frame->cancel) {
                ledger.sent(frame->id, now);
                sent.push_back(frame->id);
            }
        }
        return sent;
    }

    void answer(std::uint64_t id) {
        ledger.heard(now);
        ledger.remove(id);
        done.insert(id);
    }

    void end(End how, std::uint64_t culprit = 0) {
        for (const auto& failure : ledger.workerEnded(how, culprit, now)) {
            failed.emplace(failure.id, failure.verdict);
        }
    }

    // Runs the drop to its end: each round a worker gets what the ledger sends, and `world` says how that
    // worker ends (nothing: it answers every call it has).
    void
    runToEnd(const std::function<std::optional<End>(const std::vector<std::uint64_t>& inFlight)>& world) {
        for (int round = 0;
             round < 200 && (!ledger.inFlight().empty() || ledger.needsWorker() || ledger.nextFrame());
             ++round) {
            send();
            const auto inFlight = ledger.inFlight();
            if (const auto how = world(inFlight)) {
                end(*how);
            } else {
                for (const auto id : inFlight) {
                    answer(id);
                }
            }
            now += 1s;
        }
    }

    Ledger ledger;
    Ledger::Clock::time_point now{};
    int workers = 0;
    std::set<std::uint64_t> done;
    std::map<std::uint64_t, Verdict> failed;
};

bool contains(const std::vector<std::uint64_t>& ids, std::uint64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

} // namespace

TEST(WorkerCallLedger, TellsAKillFromOutsideFromACrash) {
    const auto signalled = [](int signal) { return std::optional<int>(signal); }; // WTERMSIG(n) == n
    const auto exited = [](int code) { return std::optional<int>(code << 8); };
    const std::vector<std::pair<std::optional<int>, End>> cases{
        {exited(0), End::exited},           {exited(1), End::crashed},
        {signalled(SIGKILL), End::killed},  {signalled(SIGSEGV), End::crashed},
        {signalled(SIGABRT), End::crashed}, {signalled(SIGBUS), End::crashed},
        {signalled(SIGILL), End::crashed},  {signalled(SIGSYS), End::crashed},
        {std::nullopt, End::crashed},
    };
    for (const auto& [status, expected] : cases) {
        EXPECT_EQ(Ledger::endFromStatus(status), expected) << (status ? *status : -1);
    }
}

// Calls go in call order, cancels before them; after a crash every call the worker had is a suspect and
// goes alone, the calls it never had are not charged, and a suspect in flight when a worker crashes fails.
TEST(WorkerCallLedger, ACrashChargesOnlyTheCallsTheWorkerHad) {
    Drop drop(0);
    drop.ledger.add(1, kCutout, {"/in/a.jpg"});
    drop.ledger.add(2, kCutout, {"/in/b.jpg"});
    EXPECT_EQ(drop.send(), (std::vector<std::uint64_t>{1, 2}));
    drop.ledger.started(1, drop.now);
    drop.ledger.add(3, kCutout, {"/in/c.jpg"}); // sent to no worker yet: its frame is taken, not through
    drop.ledger.taken(*drop.ledger.nextFrame());
    EXPECT_EQ(drop.ledger.cancel(3, drop.now), Ledger::CancelAction::sendCancel);
    EXPECT_EQ(drop.ledger.nextFrame(), (Ledger::Frame{3, true})) << "a cancel goes first";
    EXPECT_EQ(drop.ledger.cancel(3, drop.now), Ledger::CancelAction::none) << "once";
    drop.ledger.add(4, kCutout, {"/in/d.jpg"});

    drop.end(End::crashed);
    EXPECT_EQ(drop.failed, (std::map<std::uint64_t, Verdict>{{3, Verdict::cancelled}}));
    EXPECT_TRUE(drop.ledger.isSuspect(1)) << "started";
    EXPECT_TRUE(drop.ledger.isSuspect(2)) << "sent, not started: its first open may be what crashed";
    EXPECT_FALSE(drop.ledger.isSuspect(4)) << "never with that worker";

    EXPECT_EQ(drop.send(), (std::vector<std::uint64_t>{1})) << "a suspect goes alone";
    drop.end(End::crashed);
    EXPECT_EQ(drop.failed.at(1), Verdict::engineStopped);
    EXPECT_EQ(drop.send(), (std::vector<std::uint64_t>{2}));
    drop.answer(2);
    EXPECT_EQ(drop.send(), (std::vector<std::uint64_t>{4})) << "no suspects left: calls go together again";
    EXPECT_EQ(drop.ledger.cancel(99, drop.now), Ledger::CancelAction::none);
    drop.ledger.add(5, kCutout, {"/in/e.jpg"});
    EXPECT_EQ(drop.ledger.cancel(5, drop.now), Ledger::CancelAction::withdraw) << "never sent";
    EXPECT_FALSE(drop.ledger.contains(5));
}

// 21 photos sent at once, one of which crashes any worker that reads it, before its call is reported as
// started: only that photo fails. (Charged to every call that was with the worker three times, 12 to 13
// of 21 failed.)
TEST(WorkerCallLedger, APhotoThatCrashesAtItsFirstOpenFailsAlone) {
    for (const std::uint64_t bad : {1u, 12u, 21u}) {
        SCOPED_TRACE(bad);
        Drop drop(21);
        drop.runToEnd([&](const std::vector<std::uint64_t>& inFlight) -> std::optional<End> {
            return contains(inFlight, bad) ? std::optional(End::crashed) : std::nullopt;
        });
        EXPECT_EQ(drop.failed, (std::map<std::uint64_t, Verdict>{{bad, Verdict::engineStopped}}));
        EXPECT_EQ(drop.done.size(), 20u);
        // The first; the one it crashes alone; one for the calls after it.
        EXPECT_EQ(drop.workers, bad == 21 ? 2 : 3);
    }
}

// Kills from outside charge no one: calls with a worker killed twice go on together; a call that lives
// through three kills goes alone, and a fourth fails it, so a file that always gets its worker killed
// ends. A crash suspect alone in a worker killed from outside is not failed by that kill.
TEST(WorkerCallLedger, KillsFromOutsideChargeNoOneUntilACallLivesThroughTooMany) {
    {
        Drop drop(6);
        int kills = 0;
        drop.runToEnd([&](const std::vector<std::uint64_t>&) -> std::optional<End> {
            return kills++ < 2 ? std::optional(End::killed) : std::nullopt;
        });
        EXPECT_TRUE(drop.failed.empty());
        EXPECT_EQ(drop.done.size(), 6u);
        EXPECT_EQ(drop.workers, 3) << "no call was sent alone";
    }
    {
        Drop drop(6);
        const std::uint64_t hog = 4;
        drop.runToEnd([&](const std::vector<std::uint64_t>& inFlight) -> std::optional<End> {
            return contains(inFlight, hog) ? std::optional(End::killed) : std::nullopt;
        });
        EXPECT_EQ(drop.failed, (std::map<std::uint64_t, Verdict>{{hog, Verdict::engineStopped}}));
        EXPECT_EQ(drop.done.size(), 5u);
        EXPECT_LE(drop.workers, 4 + 5) << "three kills together, one alone, then the rest";
    }
    {
        Drop drop(2);
        drop.send();
        drop.end(End::crashed);
        drop.send();
        drop.end(End::killed); // call 1, a suspect, alone
        EXPECT_TRUE(drop.failed.empty());
        EXPECT_TRUE(drop.ledger.isSuspect(1));
    }
}

// A call sent and never started is under the time limit too, counted from when it was sent or from the
// worker's last sign of life; alone in flight it fails, stalled with others each goes again alone. (Only
// started calls were timed: a file whose first open hung was never stopped.)
TEST(WorkerCallLedger, EveryCallSentIsUnderTheTimeLimit) {
    Drop drop(3);
    drop.send();
    drop.ledger.started(1, drop.now);
    EXPECT_EQ(drop.ledger.nextDeadline(), drop.now + kLimit);
    drop.now += 30s;
    EXPECT_TRUE(drop.ledger.progressed(1, 0.5, drop.now));
    EXPECT_FALSE(drop.ledger.progressed(1, 0.5, drop.now)) << "no news";
    drop.now += 30s;
    EXPECT_EQ(drop.ledger.due(drop.now), std::nullopt) << "calls 2 and 3 wait behind a call that moves";
    drop.answer(1);
    drop.now += 44s;
    EXPECT_EQ(drop.ledger.due(drop.now), std::nullopt);
    drop.now += 1s;
    EXPECT_EQ(drop.ledger.due(drop.now), (Ledger::Due{End::overTime, 2}));
    drop.end(End::overTime, 2);
    EXPECT_TRUE(drop.failed.empty());
    EXPECT_TRUE(drop.ledger.isSuspect(2));
    EXPECT_TRUE(drop.ledger.isSuspect(3));

    EXPECT_EQ(drop.send(), (std::vector<std::uint64_t>{2}));
    drop.answer(2);
    EXPECT_EQ(drop.send(), (std::vector<std::uint64_t>{3}));
    drop.now += kLimit;
    ASSERT_EQ(drop.ledger.due(drop.now), (Ledger::Due{End::overTime, 3}));
    drop.end(End::overTime, 3);
    EXPECT_EQ(drop.failed, (std::map<std::uint64_t, Verdict>{{3, Verdict::timeExceeded}}));

    // A worker that has said nothing yet may still be starting: its calls get one limit more.
    Drop fresh(1);
    fresh.send();
    fresh.now += kLimit;
    EXPECT_EQ(fresh.ledger.due(fresh.now), std::nullopt);
    fresh.now += kLimit;
    EXPECT_EQ(fresh.ledger.due(fresh.now), (Ledger::Due{End::overTime, 1}));
}

// A started call over its time fails with every other started call on its input; an unanswered cancel
// fails only its call; the others go again uncharged.
TEST(WorkerCallLedger, ACallOverItsTimeFailsWithTheCallsStalledOnItsInput) {
    Drop drop(0);
    drop.ledger.add(1, kCutout, {"/in/bomb.pdf"});
    drop.ledger.add(2, kCutout, {"/in/bomb.pdf"});
    drop.ledger.add(3, kCutout, {"/in/ok.pdf"});
    drop.ledger.add(4, kCutout, {"/in/bomb.pdf"});
    drop.send();
    for (const std::uint64_t id : {1u, 2u, 3u}) {
        drop.ledger.started(id, drop.now);
    }
    drop.now += 20s;
    drop.ledger.progressed(3, 0.5, drop.now);
    drop.now += 25s;
    ASSERT_EQ(drop.ledger.due(drop.now), (Ledger::Due{End::overTime, 1}));
    drop.end(End::overTime, 1);
    EXPECT_EQ(drop.failed,
              (std::map<std::uint64_t, Verdict>{{1, Verdict::timeExceeded}, {2, Verdict::timeExceeded}}));
    EXPECT_FALSE(drop.ledger.isSuspect(3));
    EXPECT_FALSE(drop.ledger.isSuspect(4)) << "not started: not stalled by the file, and not late";

    drop.send();
    drop.ledger.cancel(3, drop.now);
    drop.send();
    drop.now += 1s;
    ASSERT_EQ(drop.ledger.due(drop.now), (Ledger::Due{End::cancelUnanswered, 3}));
    drop.end(End::cancelUnanswered, 3);
    EXPECT_EQ(drop.failed.at(3), Verdict::cancelled);
    EXPECT_EQ(drop.ledger.state(4), Ledger::State::waiting);
}

// A worker that keeps crashing before it answers anything fails every call after three; one ended by
// quitting cancels them.
TEST(WorkerCallLedger, WorkersThatNeverAnswerAreGivenUpAndQuittingCancels) {
    Drop drop(0);
    drop.ledger.add(1, kCutout, {"/in/a.jpg"});
    drop.send();
    drop.ledger.add(2, kCutout, {"/in/b.jpg"});
    drop.end(End::crashed);
    drop.send();
    drop.end(End::crashed);
    EXPECT_EQ(drop.failed.size(), 1u) << "call 1, alone twice";
    drop.send();
    drop.end(End::crashed);
    EXPECT_EQ(drop.failed,
              (std::map<std::uint64_t, Verdict>{{1, Verdict::engineStopped}, {2, Verdict::engineStopped}}));

    Drop quitting(2);
    quitting.send();
    quitting.end(End::shutdown);
    EXPECT_EQ(quitting.failed,
              (std::map<std::uint64_t, Verdict>{{1, Verdict::cancelled}, {2, Verdict::cancelled}}));
}

// A worker started only to get ready goes when it is no longer wanted: what it was sent completes as
// cancelled (the model it was reading, say), and what waits for it is withdrawn. A worker that did anything
// else, or has anything else to do, stays; so does one asked about another operation.
TEST(WorkerCallLedger, AWorkerThatOnlyGotReadyGoesUnused) {
    constexpr const char* kPrepare = "prepareCutout";
    Drop drop(0);
    EXPECT_EQ(drop.ledger.endUnused(kPrepare, drop.now), std::nullopt) << "no worker";
    drop.ledger.add(1, kPrepare, {});
    drop.send();
    drop.ledger.add(2, kPrepare, {});
    drop.ledger.taken(*drop.ledger.nextFrame()); // being sent: not through yet
    drop.ledger.add(3, kPrepare, {});
    EXPECT_EQ(drop.ledger.endUnused(kCutout, drop.now), std::nullopt) << "asked about another operation";
    EXPECT_EQ(drop.ledger.endUnused(kPrepare, drop.now), (std::vector<std::uint64_t>{3}));
    EXPECT_FALSE(drop.ledger.contains(3));
    drop.ledger.add(4, kPrepare, {}); // after the decision: for the next worker
    drop.end(End::unused);
    EXPECT_EQ(drop.failed,
              (std::map<std::uint64_t, Verdict>{{1, Verdict::cancelled}, {2, Verdict::cancelled}}));
    EXPECT_EQ(drop.ledger.state(4), Ledger::State::waiting);
    EXPECT_TRUE(drop.ledger.needsWorker());

    Drop worked(0);
    worked.ledger.add(1, kCutout, {"/in/a.jpg"});
    worked.send();
    worked.answer(1);
    worked.ledger.add(2, kPrepare, {});
    worked.send();
    EXPECT_EQ(worked.ledger.endUnused(kPrepare, worked.now), std::nullopt) << "it has cut out a photo";
    EXPECT_TRUE(worked.ledger.contains(2));

    Drop busy(0);
    busy.ledger.add(1, kPrepare, {});
    busy.send();
    busy.ledger.add(2, kCutout, {"/in/a.jpg"});
    EXPECT_EQ(busy.ledger.endUnused(kPrepare, busy.now), std::nullopt) << "a cut-out waits for it";
    EXPECT_EQ(busy.ledger.state(1), Ledger::State::sent);
}

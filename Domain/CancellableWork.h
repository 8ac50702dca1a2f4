// SPDX-License-Identifier: GPL-3.0-or-later
// Running blocking engine bodies off the caller's thread. Every engine entry point goes through runGated:
// wait for a permit of the engine's semaphore without blocking a thread, run the body on the thread pool with
// a token that follows both the caller's and the pool's stop, give the permit back on every exit, and hand
// the outcome to the completion on the pool thread (never inline, never under a lock). The caller hops to
// its own executor itself.
//
// When the pool shuts down, work that has not started yet completes as cancelled without running its body,
// so quitting with hundreds of files queued costs nothing.
#pragma once

#include "AsyncSemaphore.h"
#include "BodyStartNotice.h"
#include "Executor.h"
#include "Outcome.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

namespace quillory {

template <class T> using Completion = std::function<void(Outcome<T>)>;

template <class T> using Body = std::function<T(std::stop_token)>;

namespace detail {

// A stop source of one call's own that follows the caller's token and the pool's.
class LinkedStop {
public:
    LinkedStop(const std::stop_token& caller, const std::stop_token& pool) {
        fromCaller_.emplace(caller, Forward{source_});
        fromPool_.emplace(pool, Forward{source_});
    }
    [[nodiscard]] std::stop_token token() const { return source_.get_token(); }
    // Unregisters from the caller and the pool once the work is over. Never call it under a lock that a
    // stop callback may take: it waits for a callback that is running.
    void detach() {
        fromCaller_.reset();
        fromPool_.reset();
    }

private:
    struct Forward {
        std::stop_source target;
        void operator()() noexcept { target.request_stop(); }
    };
    std::stop_source source_;
    std::optional<std::stop_callback<Forward>> fromCaller_;
    std::optional<std::stop_callback<Forward>> fromPool_;
};

template <class T> [[nodiscard]] Outcome<T> cancelledOutcome() {
    return Outcome<T>(std::in_place_index<1>, Failure::cancelled());
}

// Tells the caller's BodyStartNotice (if any) that the body begins, then runs it.
template <class T>
[[nodiscard]] Outcome<T> runBody(std::function<void()>& started, Body<T>& body, const std::stop_token& stop) {
    return captureOutcome<T>([&] {
        if (started) {
            std::exchange(started, {})();
        }
        return body(stop);
    });
}

} // namespace detail

// Runs `body` on `pool` with a stop token of its own that follows the caller's and the pool's: stopping the
// caller stops the body at its next check; a body that ignores the request still delivers its result. Once
// the pool is stopping, a body that has not started is not run and `done` gets Failure::cancelled.
template <class T>
void runDetachedCancellable(Executor& pool, std::stop_token caller, Body<T> body, Completion<T> done) {
    std::stop_token poolStop = pool.stopToken();
    auto link = std::make_shared<detail::LinkedStop>(caller, poolStop);
    pool.post([link, poolStop, started = BodyStartNotice::take(), body = std::move(body),
               done = std::move(done)]() mutable {
        Outcome<T> outcome = poolStop.stop_requested() ? detail::cancelledOutcome<T>()
                                                       : detail::runBody<T>(started, body, link->token());
        link->detach();
        body = nullptr;
        done(std::move(outcome));
    });
}

// withPermit + runDetachedCancellable. `semaphore` may be null for engines without a bound; a shared one is
// kept alive by the call until it is over, so an engine that owns its semaphore may go away while its calls
// are queued. A caller stopped while queued gets Failure::cancelled without the body ever running.
template <class T>
void runGated(std::shared_ptr<AsyncSemaphore> semaphore, Executor& pool, std::stop_token caller, Body<T> body,
              Completion<T> done) {
    if (semaphore == nullptr) {
        runDetachedCancellable<T>(pool, std::move(caller), std::move(body), std::move(done));
        return;
    }
    std::stop_token poolStop = pool.stopToken();
    auto link = std::make_shared<detail::LinkedStop>(caller, poolStop);
    AsyncSemaphore& gate = *semaphore;
    gate.acquire(link->token(), pool,
                 [semaphore = std::move(semaphore), link, poolStop, started = BodyStartNotice::take(),
                  body = std::move(body), done = std::move(done)](bool granted) mutable {
                     if (!granted) {
                         link->detach();
                         done(detail::cancelledOutcome<T>());
                         return;
                     }
                     // Already on a pool thread: run here.
                     Outcome<T> outcome = poolStop.stop_requested()
                                              ? detail::cancelledOutcome<T>()
                                              : detail::runBody<T>(started, body, link->token());
                     semaphore->release();
                     link->detach();
                     body = nullptr;
                     done(std::move(outcome));
                 });
}

// For semaphores that outlive every call (process-wide ones).
template <class T>
void runGated(AsyncSemaphore* semaphore, Executor& pool, std::stop_token caller, Body<T> body,
              Completion<T> done) {
    runGated<T>(semaphore == nullptr ? nullptr
                                     : std::shared_ptr<AsyncSemaphore>(std::shared_ptr<void>(), semaphore),
                pool, std::move(caller), std::move(body), std::move(done));
}

// Like runGated, but `check` (the quick checks of the input) starts at once on the pool while the call
// already holds its place in the semaphore's queue, so permits are granted in call order however long the
// checks take. A failed check leaves the queue (or hands a granted permit straight back) and fails the call
// without waiting for its turn; a passed check and a permit run the body.
template <class T>
void runGatedAfterCheck(std::shared_ptr<AsyncSemaphore> semaphore, Executor& pool, std::stop_token caller,
                        std::function<void(std::stop_token)> check, Body<T> body, Completion<T> done) {
    struct Call {
        std::mutex mutex;
        std::optional<std::optional<Failure>> checked; // set once: empty inner = passed
        std::optional<bool> granted;                   // set once
        detail::LinkedStop link;
        std::stop_source leaveQueue; // requested when the check failed
        std::optional<std::stop_callback<std::function<void()>>> leaveOnStop;
        std::stop_token poolStop;
        std::shared_ptr<AsyncSemaphore> semaphore;
        std::function<void()> started;
        Body<T> body;
        Completion<T> done;
        Call(const std::stop_token& callerStop, const std::stop_token& pool)
            : link(callerStop, pool), poolStop(pool) {}

        // Called by whichever of the two halves comes second, on a pool thread.
        void finish() {
            const std::optional<Failure>& failure = *checked;
            Outcome<T> outcome = detail::cancelledOutcome<T>();
            if (failure) {
                outcome = Outcome<T>(std::in_place_index<1>, *failure);
            } else if (*granted && !poolStop.stop_requested()) {
                outcome = detail::runBody<T>(started, body, link.token());
            }
            if (*granted) {
                semaphore->release();
            }
            leaveOnStop.reset();
            link.detach();
            body = nullptr;
            Completion<T> completion = std::move(done);
            completion(std::move(outcome));
        }
    };
    auto call = std::make_shared<Call>(caller, pool.stopToken());
    call->started = BodyStartNotice::take(); // the body's, not the check's
    call->semaphore = std::move(semaphore);
    call->body = std::move(body);
    call->done = std::move(done);
    // The queue place is left when the caller or the pool stops, or when the check fails.
    call->leaveOnStop.emplace(call->link.token(), std::function<void()>([leave = call->leaveQueue]() mutable {
                                  leave.request_stop();
                              }));
    call->semaphore->acquire(call->leaveQueue.get_token(), pool, [call](bool granted) {
        {
            std::lock_guard lock(call->mutex);
            call->granted = granted;
            if (!call->checked) {
                return;
            }
        }
        call->finish();
    });
    runDetachedCancellable<bool>(
        pool, caller,
        [call, check = std::move(check)](std::stop_token token) {
            check(token);
            return true;
        },
        [call](Outcome<bool> outcome) mutable {
            std::optional<Failure> failure;
            if (!succeeded(outcome)) {
                failure = std::get<1>(std::move(outcome));
            }
            const bool failed = failure.has_value();
            bool waitForGrant = false;
            {
                std::lock_guard lock(call->mutex);
                call->checked.emplace(std::move(failure));
                waitForGrant = !call->granted.has_value();
            }
            if (!waitForGrant) {
                call->finish();
            } else if (failed) {
                // Leaves the queue; the refusal (or a grant that won the race) then finishes the call.
                call->leaveQueue.request_stop();
            }
        });
}

// Blocks the calling thread until an asynchronous call completes. For command-line tools and tests only;
// never on the main thread, and never on a pool thread (which stops the program: with every pool thread
// waiting, nothing would be left to produce the outcomes).
template <class T, class Start> [[nodiscard]] Outcome<T> awaitOutcome(Start&& start) {
    if (ThreadPool::isPoolThread()) {
        std::fputs("awaitOutcome: waiting on a pool thread\n", stderr);
        std::abort();
    }
    auto promise = std::make_shared<std::promise<Outcome<T>>>();
    std::future<Outcome<T>> future = promise->get_future();
    std::forward<Start>(start)(
        Completion<T>([promise](Outcome<T> outcome) { promise->set_value(std::move(outcome)); }));
    return future.get();
}

} // namespace quillory

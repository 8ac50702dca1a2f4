// SPDX-License-Identifier: GPL-3.0-or-later
// Running blocking engine bodies off the caller's thread. Every engine entry point goes through runGated:
// wait for a permit of the engine's semaphore without blocking a thread, run the body on the worker pool with
// the caller's stop token, give the permit back on every exit, and hand the outcome to the completion on the
// worker thread (never inline, never under a lock). The caller hops to its own executor itself.
#pragma once

#include "AsyncSemaphore.h"
#include "Executor.h"
#include "Outcome.h"

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>

namespace quillory {

template <class T>
using Completion = std::function<void(Outcome<T>)>;

template <class T>
using Body = std::function<T(std::stop_token)>;

// Runs `body` on `pool` with a stop token of its own that follows the caller's: stopping the caller stops the
// body at its next check; a body that ignores the request still delivers its result.
template <class T>
void runDetachedCancellable(Executor& pool, std::stop_token caller, Body<T> body, Completion<T> done) {
    struct Link {
        std::stop_source source;
        std::optional<std::stop_callback<std::function<void()>>> forward;
    };
    auto link = std::make_shared<Link>();
    link->forward.emplace(caller, std::function<void()>([source = link->source]() mutable { source.request_stop(); }));
    pool.post([link, body = std::move(body), done = std::move(done)]() mutable {
        Outcome<T> outcome = captureOutcome<T>([&] { return body(link->source.get_token()); });
        link->forward.reset();
        done(std::move(outcome));
    });
}

// withPermit + runDetachedCancellable. `semaphore` may be null for engines without a bound.
// A caller stopped while queued gets Failure::cancelled without the body ever running.
template <class T>
void runGated(AsyncSemaphore* semaphore, Executor& pool, std::stop_token caller, Body<T> body, Completion<T> done) {
    if (semaphore == nullptr) {
        runDetachedCancellable<T>(pool, std::move(caller), std::move(body), std::move(done));
        return;
    }
    semaphore->acquire(caller, pool,
                       [semaphore, caller, body = std::move(body), done = std::move(done)](bool granted) mutable {
                           if (!granted) {
                               done(Outcome<T>(std::in_place_index<1>, Failure::cancelled()));
                               return;
                           }
                           // Already on a pool thread: run here with the caller's token.
                           Outcome<T> outcome = captureOutcome<T>([&] { return body(caller); });
                           semaphore->release();
                           done(std::move(outcome));
                       });
}

// Blocks the calling thread until an asynchronous call completes. For command-line tools and tests only;
// never on the main thread.
template <class T, class Start>
[[nodiscard]] Outcome<T> awaitOutcome(Start&& start) {
    auto promise = std::make_shared<std::promise<Outcome<T>>>();
    std::future<Outcome<T>> future = promise->get_future();
    std::forward<Start>(start)(Completion<T>([promise](Outcome<T> outcome) { promise->set_value(std::move(outcome)); }));
    return future.get();
}

} // namespace quillory

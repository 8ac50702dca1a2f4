// SPDX-License-Identifier: GPL-3.0-or-later
// Every wait in a test is bounded. The limit is far beyond what the awaited step takes on a loaded two-core
// machine under the sanitizers, so no test depends on real work meeting it; it only turns a lost completion
// or a deadlock into a failure that names what was awaited, before the test runner's own per-test limit.
#pragma once

#include "CancellableWork.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>

namespace quillory::test {

inline constexpr std::chrono::minutes kWaitLimit{5};

// The awaited work still refers to the test's locals, so the test can't unwind past it: the failure is
// reported and the test process ends here.
[[noreturn]] inline void waitRanOut(const char* what) {
    ADD_FAILURE() << "gave up waiting for " << what << " after " << kWaitLimit.count() << " minutes";
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

// Polls `done` until it holds.
inline void awaitTrue(const std::function<bool()>& done, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            waitRanOut(what);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

inline void await(std::latch& latch, const char* what) {
    awaitTrue([&] { return latch.try_wait(); }, what);
}

template <class T>
T await(std::future<T>& future, const char* what) {
    if (future.wait_for(kWaitLimit) != std::future_status::ready) {
        waitRanOut(what);
    }
    return future.get();
}

template <class T>
T await(std::future<T>&& future, const char* what) {
    return await(future, what);
}

// Waits on `condition` (with `lock` held on entry and exit) until `predicate` holds.
template <class Condition, class Lock, class Predicate>
void await(Condition& condition, Lock& lock, Predicate predicate, const char* what) {
    if (!condition.wait_for(lock, kWaitLimit, predicate)) {
        waitRanOut(what);
    }
}

// awaitOutcome with the limit: blocks until an asynchronous call completes.
template <class T, class Start>
[[nodiscard]] Outcome<T> boundedOutcome(Start&& start, const char* what = "the call's completion") {
    auto promise = std::make_shared<std::promise<Outcome<T>>>();
    std::future<Outcome<T>> future = promise->get_future();
    std::forward<Start>(start)(Completion<T>([promise](Outcome<T> outcome) { promise->set_value(std::move(outcome)); }));
    return await(future, what);
}

} // namespace quillory::test

// SPDX-License-Identifier: GPL-3.0-or-later
// Bounds a blocking call (a language-model request) by a deadline. Three parties race: the operation on its
// own thread, a timer on the monotonic clock, and the caller's cancellation. The first to finish decides
// under one mutex; the caller is resumed exactly once, the losers are cancelled (the operation through its
// stop token, the timer through the scheduler), and whatever finishes later is dropped. The operation is never
// waited for after the decision: a thread cannot be killed, so it shares ownership of the race's state and
// ends in the background.
#pragma once

#include "Cancellation.h"
#include "LanguageModelErrors.h"
#include "Scheduler.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace quillory {

template <class T>
class DeadlineRace {
public:
    // Throws LanguageModelTimedOut when `timeout` passes first, the operation's own error when it fails first,
    // and CancellationError when `callerStop` is requested first (at once when it already is, without starting
    // anything).
    [[nodiscard]] static T withDeadline(Scheduler::Clock::duration timeout, std::function<T(std::stop_token)> operation,
                                        std::stop_token callerStop = {},
                                        Scheduler& scheduler = ThreadScheduler::shared()) {
        if (callerStop.stop_requested()) {
            throw CancellationError();
        }
        auto state = std::make_shared<State>(scheduler);
        {
            std::stop_callback onCancel(callerStop, [state] {
                state->finish(std::nullopt, std::make_exception_ptr(CancellationError()));
            });
            if (!state->isFinished()) {
                start(state, timeout, std::move(operation));
            }
            state->wait();
        } // the cancellation handler is removed before the caller goes on
        return state->take();
    }

private:
    class State {
    public:
        explicit State(Scheduler& scheduler) : scheduler_(scheduler) {}

        // The first call decides; every later call does nothing.
        void finish(std::optional<T> value, std::exception_ptr error) {
            std::optional<Scheduler::TaskID> timer;
            {
                std::lock_guard lock(mutex_);
                if (finished_) {
                    return;
                }
                finished_ = true;
                value_ = std::move(value);
                error_ = std::move(error);
                timer = std::exchange(timer_, std::nullopt);
            }
            // Cancel the losers and wake the caller with the lock released.
            operationStop_.request_stop();
            if (timer) {
                scheduler_.cancel(*timer);
            }
            {
                // The caller wakes only now, so nothing here touches the scheduler after the call returned.
                std::lock_guard lock(mutex_);
                settled_ = true;
            }
            decided_.notify_all();
        }

        [[nodiscard]] bool isFinished() {
            std::lock_guard lock(mutex_);
            return finished_;
        }

        // Keeps the timer so the winner can cancel it; when the race was decided meanwhile, cancels it now.
        void adoptTimer(Scheduler::TaskID id) {
            {
                std::lock_guard lock(mutex_);
                if (!finished_) {
                    timer_ = id;
                    return;
                }
            }
            scheduler_.cancel(id);
        }

        void wait() {
            std::unique_lock lock(mutex_);
            decided_.wait(lock, [this] { return settled_; });
        }

        T take() {
            std::lock_guard lock(mutex_);
            if (error_) {
                std::rethrow_exception(error_);
            }
            return std::move(*value_);
        }

        [[nodiscard]] std::stop_token operationToken() const { return operationStop_.get_token(); }
        [[nodiscard]] Scheduler& scheduler() { return scheduler_; }

    private:
        std::mutex mutex_;
        std::condition_variable decided_;
        bool finished_ = false;
        bool settled_ = false;
        std::optional<T> value_;
        std::exception_ptr error_;
        std::optional<Scheduler::TaskID> timer_;
        std::stop_source operationStop_;
        Scheduler& scheduler_;
    };

    static void start(const std::shared_ptr<State>& state, Scheduler::Clock::duration timeout,
                      std::function<T(std::stop_token)> operation) {
        try {
            std::thread([state, operation = std::move(operation)] {
                try {
                    T value = operation(state->operationToken());
                    state->finish(std::move(value), nullptr);
                } catch (...) {
                    state->finish(std::nullopt, std::current_exception());
                }
            }).detach();
        } catch (...) { // no thread could be started: that is the operation's failure
            state->finish(std::nullopt, std::current_exception());
            return;
        }
        const Scheduler::TaskID timer = state->scheduler().schedule(timeout, [state] {
            state->finish(std::nullopt, std::make_exception_ptr(LanguageModelTimedOut()));
        });
        state->adoptTimer(timer);
    }
};

// The race as a free function, for call sites that read better without the class name.
template <class T>
[[nodiscard]] T withDeadline(Scheduler::Clock::duration timeout, std::function<T(std::stop_token)> operation,
                             std::stop_token callerStop = {}, Scheduler& scheduler = ThreadScheduler::shared()) {
    return DeadlineRace<T>::withDeadline(timeout, std::move(operation), std::move(callerStop), scheduler);
}

} // namespace quillory

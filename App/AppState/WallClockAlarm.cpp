// SPDX-License-Identifier: GPL-3.0-or-later
#include "WallClockAlarm.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace quillory {
namespace {

// A timerfd on CLOCK_REALTIME with an absolute expiry: the kernel fires it when the wall clock reaches the
// date, counting the time the computer slept, and cancels it when someone sets the clock so that the
// date can be judged again.
class TimerFdAlarm final : public WallClockAlarm {
public:
    TimerFdAlarm() {
        fd_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd_ >= 0) {
            notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                             [this] { readable(); });
        } else {
            // Without a timerfd the monotonic timer stands in; it may fire late after a sleep.
            fallback_.setSingleShot(true);
            QObject::connect(&fallback_, &QTimer::timeout, &fallback_, [this] { expire(); });
        }
    }
    ~TimerFdAlarm() override {
        notifier_.reset();
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    TimerFdAlarm(const TimerFdAlarm&) = delete;
    TimerFdAlarm& operator=(const TimerFdAlarm&) = delete;

    void arm(Date when, std::function<void()> fired) override {
        when_ = when;
        fired_ = std::move(fired);
        if (fd_ < 0) {
            const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
                when - std::chrono::system_clock::now());
            fallback_.start(
                static_cast<int>(std::clamp<std::int64_t>(remaining.count(), 0, 24LL * 3600 * 1000)));
            return;
        }
        setTime(when);
    }

    void disarm() override {
        fired_ = nullptr;
        fallback_.stop();
        if (fd_ >= 0) {
            itimerspec off{};
            ::timerfd_settime(fd_, 0, &off, nullptr);
        }
    }

private:
    void setTime(Date when) {
        const auto since = when.time_since_epoch();
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
        itimerspec spec{};
        spec.it_value.tv_sec = static_cast<time_t>(std::max<std::int64_t>(seconds.count(), 0));
        spec.it_value.tv_nsec = static_cast<long>(std::max<std::int64_t>(nanoseconds.count(), 0));
        if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) {
            spec.it_value.tv_nsec = 1; // zero would disarm; the epoch is long past anyway
        }
        ::timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr);
    }

    void readable() {
        std::uint64_t expirations = 0;
        const ssize_t got = ::read(fd_, &expirations, sizeof expirations);
        if (got < 0 && errno == ECANCELED) {
            // The clock was set: the date may be past now, or further away.
            if (std::chrono::system_clock::now() >= when_) {
                expire();
            } else if (fired_) {
                setTime(when_);
            }
            return;
        }
        if (got == sizeof expirations) {
            expire();
        }
    }

    void expire() {
        auto fired = std::move(fired_);
        fired_ = nullptr;
        if (fired) {
            fired();
        }
    }

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer fallback_;
    Date when_{};
    std::function<void()> fired_;
};

} // namespace

std::unique_ptr<WallClockAlarm> makeWallClockAlarm() {
    return std::make_unique<TimerFdAlarm>();
}

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
// One animation clock drives every animation of the island, so that tests can step time by hand and nothing
// wakes up while nothing moves.
//
//   AnimationClock::shared()           the process-wide clock: a display-rate timer (DisplayAnimationClock)
//                                      that runs only while some animation is active; tests install a
//                                      ManualAnimationClock with ScopedAnimationClock and call advance().
//   Animated<T>                        a value that animates towards a target along a Timing
//   (AnimationTiming.h)
//                                      for T = double, QPointF, QSizeF, QRectF, QColor. A widget keeps one
//                                      per animated property and repaints from onChange.
//   MotionSettings::reduceMotion()     "reduce motion": every new animation jumps to its end state.
//
// Typical use in a widget:
//
//   Animated<double> scale_{1.0};
//   scale_.setOnChange([this](double) { update(); });
//   scale_.animateTo(hovered ? metrics::bubble::kHoverScale : 1.0, Timing{metrics::bubble::kHoverSpring});
//
// Springs keep their velocity when retargeted mid-flight; a curve restarts from the current value. Everything
// is main-thread only.
#pragma once

#include "Toolkit/AnimationTiming.h"

#include <QColor>
#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTimer>

#include <array>
#include <functional>
#include <vector>

namespace quillory::island {

class AnimationTrack;

class AnimationClock : public QObject {
    Q_OBJECT
public:
    ~AnimationClock() override;

    // Seconds on a monotonic time line.
    [[nodiscard]] virtual double now() const = 0;
    // True while at least one animation is registered (the display clock's timer runs exactly then).
    [[nodiscard]] bool isActive() const { return !tracks_.empty(); }

    // The clock that new Animated values use.
    static AnimationClock& shared();
    static void setShared(AnimationClock* clock); // nullptr restores the display clock

signals:
    // After every tick, once all animations have taken their new values.
    void ticked(double now);

protected:
    AnimationClock() = default;
    // Advances every registered animation to now(); animations may finish and leave during the tick.
    void tick();
    virtual void activeChanged(bool active) { (void)active; }

private:
    friend class AnimationTrack;
    void add(AnimationTrack* track);
    void remove(AnimationTrack* track);

    std::vector<AnimationTrack*> tracks_;
};

// Production clock: a precise timer at the primary screen's refresh rate (60 Hz when unknown), started when
// the first animation registers and stopped when the last one leaves.
class DisplayAnimationClock final : public AnimationClock {
    Q_OBJECT
public:
    explicit DisplayAnimationClock(QObject* parent = nullptr);
    [[nodiscard]] double now() const override;
    [[nodiscard]] bool isTimerRunning() const { return timer_.isActive(); }

protected:
    void activeChanged(bool active) override;

private:
    QElapsedTimer elapsed_;
    QTimer timer_;
};

// Test clock: time moves only through advance(), which then ticks once.
class ManualAnimationClock final : public AnimationClock {
    Q_OBJECT
public:
    [[nodiscard]] double now() const override { return now_; }
    void advance(double seconds);

private:
    double now_ = 0;
};

// Installs a clock as the shared one for the lifetime of this object.
class ScopedAnimationClock {
public:
    explicit ScopedAnimationClock(AnimationClock& clock) : previous_(&AnimationClock::shared()) {
        AnimationClock::setShared(&clock);
    }
    ~ScopedAnimationClock() { AnimationClock::setShared(previous_); }
    ScopedAnimationClock(const ScopedAnimationClock&) = delete;
    ScopedAnimationClock& operator=(const ScopedAnimationClock&) = delete;

private:
    AnimationClock* previous_;
};

// "Reduce motion": a process setting. The environment variable QUILLORY_REDUCE_MOTION=1 (or 0) sets it at
// start; the shell may change it from its preferences or from the desktop's setting (followDesktopSetting()).
class MotionSettings {
public:
    [[nodiscard]] static bool reduceMotion();
    static void setReduceMotion(bool reduce);
    // Takes the setting from the desktop (XSETTINGS, KDE's animation speed, GNOME's "enable-animations")
    // now and follows its changes from then on. Does nothing when the environment variable pins the setting.
    static void followDesktopSetting();
};

// Value-free core of Animated<T>: up to four components animated together.
class AnimationTrack {
public:
    using Vector = std::array<double, 4>;

    AnimationTrack(int dimensions, const Vector& initial, AnimationClock* clock);
    virtual ~AnimationTrack();
    AnimationTrack(const AnimationTrack&) = delete;
    AnimationTrack& operator=(const AnimationTrack&) = delete;

    [[nodiscard]] bool isAnimating() const { return running_; }
    // Velocity of the current motion, per second, per component (0 when idle).
    [[nodiscard]] Vector velocity() const;

protected:
    void jumpTo(const Vector& value);
    void startTowards(const Vector& target, const Timing& timing);
    [[nodiscard]] const Vector& currentVector() const { return current_; }
    virtual void valueChanged() = 0;
    virtual void finished() = 0;

private:
    friend class AnimationClock;
    void advance(double now);
    void stop();
    [[nodiscard]] Vector valueAt(double now, bool* done) const;
    [[nodiscard]] Vector velocityAt(double now) const;

    int dimensions_;
    AnimationClock* clock_;
    bool boundToClock_; // false: each animation runs on the shared clock of the moment it starts
    Vector current_{};
    Vector from_{};
    Vector target_{};
    Vector initialVelocity_{};
    Timing timing_{};
    double startTime_ = 0;
    double restThreshold_ = 0;
    bool running_ = false;
};

// How each animatable type maps to components. Colours animate premultiplied, so a fade from transparent does
// not pass through black.
template <class T> struct AnimationVector;

template <> struct AnimationVector<double> {
    static constexpr int kDimensions = 1;
    static AnimationTrack::Vector to(double v) { return {v, 0, 0, 0}; }
    static double from(const AnimationTrack::Vector& v) { return v[0]; }
};
template <> struct AnimationVector<QPointF> {
    static constexpr int kDimensions = 2;
    static AnimationTrack::Vector to(const QPointF& p) { return {p.x(), p.y(), 0, 0}; }
    static QPointF from(const AnimationTrack::Vector& v) { return {v[0], v[1]}; }
};
template <> struct AnimationVector<QSizeF> {
    static constexpr int kDimensions = 2;
    static AnimationTrack::Vector to(const QSizeF& s) { return {s.width(), s.height(), 0, 0}; }
    static QSizeF from(const AnimationTrack::Vector& v) { return {v[0], v[1]}; }
};
template <> struct AnimationVector<QRectF> {
    static constexpr int kDimensions = 4;
    static AnimationTrack::Vector to(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }
    static QRectF from(const AnimationTrack::Vector& v) { return {v[0], v[1], v[2], v[3]}; }
};
template <> struct AnimationVector<QColor> {
    static constexpr int kDimensions = 4;
    static AnimationTrack::Vector to(const QColor& c);
    static QColor from(const AnimationTrack::Vector& v);
};

template <class T> class Animated final : public AnimationTrack {
    using Traits = AnimationVector<T>;

public:
    explicit Animated(T initial = T{}, AnimationClock* clock = nullptr)
        : AnimationTrack(Traits::kDimensions, Traits::to(initial), clock), value_(initial), target_(initial) {
    }

    [[nodiscard]] const T& value() const { return value_; }
    [[nodiscard]] const T& target() const { return target_; }

    // Sets the value at once, ending any animation (onChange runs when the value changed).
    void set(const T& value) {
        target_ = value;
        jumpTo(Traits::to(value));
    }
    // Animates from the current value to `target`. Asking again for the target already being approached (or
    // already reached) changes nothing, so a repeating animation is not restarted by a repeated request.
    void animateTo(const T& target, const Timing& timing) {
        if (target == target_ && (isAnimating() || value_ == target)) {
            return;
        }
        target_ = target;
        startTowards(Traits::to(target), timing);
    }
    // Called after every change of value() (each frame of an animation, a jump).
    void setOnChange(std::function<void(const T&)> callback) { onChange_ = std::move(callback); }
    // Called when an animateTo() reaches its target, also at once when it jumps (reduce motion, zero
    // duration); never for a repeating animation, nor for set(), which abandons a running animation silently.
    void setOnFinished(std::function<void()> callback) { onFinished_ = std::move(callback); }

private:
    void valueChanged() override {
        const T next = Traits::from(currentVector());
        if (next == value_) {
            return;
        }
        value_ = next;
        if (onChange_) {
            onChange_(value_);
        }
    }
    void finished() override {
        if (!(value_ == target_)) { // land exactly, without the round trip through components
            value_ = target_;
            if (onChange_) {
                onChange_(value_);
            }
        }
        if (onFinished_) {
            // A copy: the callback may set the next one (a chain of animations).
            const std::function<void()> callback = onFinished_;
            callback();
        }
    }

    T value_;
    T target_;
    std::function<void(const T&)> onChange_;
    std::function<void()> onFinished_;
};

} // namespace quillory::island

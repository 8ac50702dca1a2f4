// SPDX-License-Identifier: GPL-3.0-or-later
#include "Toolkit/Animator.h"

#include "DebugLog.h"
#include "DesktopMotion.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace quillory::island {

// ---- clocks -----------------------------------------------------------------------------------------------

namespace {

// Moves values of up to four components towards targets over time, along a timing curve or a
// damped spring. Starting a track records its start value, velocity and start time and registers
// it with a clock. Each tick then computes the value afresh from the elapsed time, not from the
// previous frame, and a track that reaches its target unregisters itself before reporting that it
// finished. A clock counts as active while its track list is non-empty. The installed clock and
// the reduce-motion flag are process-wide state.
AnimationClock*& installedClock() {
    static AnimationClock* clock = nullptr;
    return clock;
}

} // namespace

AnimationClock::~AnimationClock() {
    // Detaches tracks that are still running, so that their own stop() or destructor does not call
    // back into a destroyed clock.
    for (AnimationTrack* track : tracks_) {
        track->running_ = false;
        track->clock_ = nullptr;
    }
    // With the pointer cleared, the next shared() call falls back to the display clock.
    if (installedClock() == this) {
        installedClock() = nullptr;
    }
}

AnimationClock& AnimationClock::shared() {
    if (installedClock() == nullptr) {
        // The display clock lives as long as the application object (or the process without one).
        static DisplayAnimationClock* display = new DisplayAnimationClock(QCoreApplication::instance());
        installedClock() = display;
    }
    return *installedClock();
}

void AnimationClock::setShared(AnimationClock* clock) {
    installedClock() = clock;
}

void AnimationClock::add(AnimationTrack* track) {
    if (std::find(tracks_.begin(), tracks_.end(), track) != tracks_.end()) {
        return;
    }
    tracks_.push_back(track);
    // Only the step from empty to one track reports activity; the duplicate check above keeps a
    // second add() of the same track from upsetting this.
    if (tracks_.size() == 1) {
        activeChanged(true);
    }
}

void AnimationClock::remove(AnimationTrack* track) {
    const auto found = std::find(tracks_.begin(), tracks_.end(), track);
    if (found == tracks_.end()) {
        return;
    }
    tracks_.erase(found);
    if (tracks_.empty()) {
        activeChanged(false);
    }
}

void AnimationClock::tick() {
    // Read once, so that all tracks in this tick are evaluated at the same instant. Tracks started
    // by a callback are not in the snapshot and first advance on the next tick.
    const double time = now();
    // A track's callbacks may start, stop or destroy other tracks: work on a copy and skip the departed.
    const std::vector<AnimationTrack*> snapshot = tracks_;
    for (AnimationTrack* track : snapshot) {
        if (std::find(tracks_.begin(), tracks_.end(), track) != tracks_.end()) {
            track->advance(time);
        }
    }
    emit ticked(time);
}

DisplayAnimationClock::DisplayAnimationClock(QObject* parent) {
    setParent(parent);
    elapsed_.start();
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

double DisplayAnimationClock::now() const {
    return static_cast<double>(elapsed_.nsecsElapsed()) / 1e9;
}

void DisplayAnimationClock::activeChanged(bool active) {
    if (!active) {
        timer_.stop();
        return;
    }
    // The interval is whole milliseconds: 60 Hz gives 1000 / 60 = 16.67, rounded to 17 ms; a 240
    // Hz screen is capped to 144 Hz, 6.94, rounded to 7 ms. A reported rate below 30 is ignored in
    // favour of 60. The rate is read on each activation, so a screen change during an animation
    // does not alter the running timer.
    double rate = 60;
    if (const QScreen* screen = QGuiApplication::primaryScreen();
        screen != nullptr && screen->refreshRate() >= 30) {
        rate = std::min(screen->refreshRate(), 144.0);
    }
    timer_.start(std::max(1, static_cast<int>(std::lround(1000.0 / rate))));
}

void ManualAnimationClock::advance(double seconds) {
    now_ += seconds;
    tick();
}

// ---- reduce motion ----------------------------------------------------------------------------------------

namespace {

// Three-state result: unset or unrecognised text gives nullopt, which leaves the choice to the
// default or to the desktop.
std::optional<bool> environmentReduceMotion() {
    const QByteArray value = qgetenv("QUILLORY_REDUCE_MOTION").trimmed();
    if (value == "1" || value == "true") {
        return true;
    }
    if (value == "0" || value == "false") {
        return false;
    }
    return std::nullopt;
}

bool& reduceMotionFlag() {
    // The environment is consulted on first use only; later changes come through
    // setReduceMotion().
    static bool flag = environmentReduceMotion().value_or(false);
    return flag;
}

} // namespace

bool MotionSettings::reduceMotion() {
    return reduceMotionFlag();
}

void MotionSettings::setReduceMotion(bool reduce) {
    reduceMotionFlag() = reduce;
}

void MotionSettings::followDesktopSetting() {
    if (environmentReduceMotion().has_value() || QCoreApplication::instance() == nullptr) {
        return;
    }
    // QPointer becomes null when the application deletes the watcher, so repeated calls are
    // ignored only while a watcher exists.
    static QPointer<DesktopMotionWatcher> watcher;
    if (watcher) {
        return;
    }
    // Lives with the application; the desktop's answer applies now and at every change of it.
    watcher = new DesktopMotionWatcher(QCoreApplication::instance());
    const auto apply = [](std::optional<bool> reduce) {
        setReduceMotion(reduce.value_or(false));
        DebugLog::write("motion", reduce ? (*reduce ? "the desktop asks for reduced motion"
                                                    : "the desktop asks for animations")
                                         : "the desktop says nothing about animations");
    };
    QObject::connect(watcher, &DesktopMotionWatcher::reducedMotionChanged, watcher, apply);
    // The connection covers later signals only, so the present setting is applied by hand.
    apply(watcher->reducedMotion());
}

// ---- tracks -----------------------------------------------------------------------------------------------

namespace {

// Displacement and velocity of a unit-mass spring at time t from displacement d0 and velocity v0.
struct SpringState {
    double displacement;
    double velocity;
};

// Closed-form solution of x'' + 2ζωx' + ω²x = 0, with x measured from the target, so any t can be
// evaluated directly whatever the frame spacing. The lower bounds keep ω finite and the damping
// positive. Example: response 0.5 and damping 0.825 give ω ≈ 12.57 and a damped frequency of about
// 7.10 rad/s.
SpringState springState(const Spring& spring, double d0, double v0, double t) {
    const double omega = 2 * std::numbers::pi / std::max(spring.response, 1e-3);
    const double zeta = std::max(spring.dampingFraction, 1e-3);
    // Critical damping needs its own branch because the other two divide by a term that goes to
    // zero as zeta approaches 1.
    if (std::abs(zeta - 1) < 1e-6) {
        const double b = v0 + omega * d0;
        const double decay = std::exp(-omega * t);
        return {(d0 + b * t) * decay, (b - omega * (d0 + b * t)) * decay};
    }
    if (zeta < 1) {
        const double damped = omega * std::sqrt(1 - zeta * zeta);
        const double a = d0;
        const double b = (v0 + zeta * omega * d0) / damped;
        const double decay = std::exp(-zeta * omega * t);
        const double c = std::cos(damped * t);
        const double s = std::sin(damped * t);
        const double x = decay * (a * c + b * s);
        return {x, -zeta * omega * x + decay * damped * (b * c - a * s)};
    }
    // Overdamped: two decaying exponentials without oscillation. c1 and c2 solve c1 + c2 = d0 and
    // r1·c1 + r2·c2 = v0.
    const double root = omega * std::sqrt(zeta * zeta - 1);
    const double r1 = -zeta * omega + root;
    const double r2 = -zeta * omega - root;
    const double c2 = (v0 - r1 * d0) / (r2 - r1);
    const double c1 = d0 - c2;
    const double e1 = std::exp(r1 * t);
    const double e2 = std::exp(r2 * t);
    return {c1 * e1 + c2 * e2, r1 * c1 * e1 + r2 * c2 * e2};
}

double angularFrequency(const Spring& spring) {
    return 2 * std::numbers::pi / std::max(spring.response, 1e-3);
}

} // namespace

AnimationTrack::AnimationTrack(int dimensions, const Vector& initial, AnimationClock* clock)
    : dimensions_(dimensions), clock_(clock), boundToClock_(clock != nullptr), current_(initial),
      from_(initial), target_(initial) {}

AnimationTrack::~AnimationTrack() {
    stop();
}

void AnimationTrack::stop() {
    if (running_ && clock_ != nullptr) {
        clock_->remove(this);
    }
    running_ = false;
}

AnimationTrack::Vector AnimationTrack::velocity() const {
    if (!running_ || clock_ == nullptr) {
        return {};
    }
    return velocityAt(clock_->now());
}

void AnimationTrack::jumpTo(const Vector& value) {
    stop();
    target_ = value;
    current_ = value;
    valueChanged();
}

void AnimationTrack::startTowards(const Vector& target, const Timing& timing) {
    Vector velocity{};
    // Must run before stop() and before the fields are overwritten: both calls evaluate the old
    // motion, and velocityAt() yields the speed a new spring carries on with. current_ alone may
    // be a frame old.
    if (running_ && clock_ != nullptr) {
        const double now = clock_->now();
        bool ignored = false;
        current_ = valueAt(now, &ignored);
        velocity = velocityAt(now);
    }
    stop();
    // An unbound track picks the shared clock anew at each start, once it has left the old one.
    if (clock_ == nullptr || !boundToClock_) {
        clock_ = &AnimationClock::shared();
    }
    target_ = target;

    const auto* curve = std::get_if<Curve>(&timing.motion);
    const bool instant = MotionSettings::reduceMotion() || (curve != nullptr && curve->duration <= 0);
    double span = 0;
    for (int i = 0; i < dimensions_; ++i) {
        span = std::max(span, std::abs(current_[i] - target[i]));
        if (const auto* spring = std::get_if<Spring>(&timing.motion)) {
            // Velocity divided by ω is comparable to a distance, so a spring retargeted to the
            // exact spot it is passing still moves: speed 5 with response 0.5 counts as about 0.4.
            span = std::max(span, std::abs(velocity[i]) / angularFrequency(*spring));
        }
    }
    // Ends synchronously, without registering with the clock: both callbacks run before this call
    // returns.
    if (instant || (span == 0 && !(curve != nullptr && timing.repeatsForever))) {
        current_ = target;
        valueChanged();
        finished();
        return;
    }
    from_ = current_;
    initialVelocity_ = velocity;
    timing_ = timing;
    startTime_ = clock_->now() + std::max(0.0, timing.delay);
    // A thousandth of the span: a 200-unit move settles within 0.2. The floor keeps the threshold
    // above zero for tiny moves.
    restThreshold_ = std::max(span * 1e-3, 1e-6);
    running_ = true;
    clock_->add(this);
}

AnimationTrack::Vector AnimationTrack::valueAt(double now, bool* done) const {
    *done = false;
    const double t = now - startTime_;
    // Covers the delay: the track is registered and ticking but holds its start value.
    if (t <= 0) {
        return from_;
    }
    Vector value = target_;
    if (const auto* curve = std::get_if<Curve>(&timing_.motion)) {
        double fraction = t / curve->duration;
        if (timing_.repeatsForever) {
            const double cycle = std::floor(fraction);
            fraction -= cycle;
            // Odd cycles run backwards. With a duration of 0.25, t = 0.4 gives 1.6: cycle 1,
            // fraction 0.6, flipped to 0.4; t = 0.6 gives 2.4: cycle 2, forwards at 0.4.
            if (timing_.autoreverses && std::fmod(cycle, 2.0) == 1.0) {
                fraction = 1 - fraction;
            }
        } else if (fraction >= 1) {
            *done = true;
            return target_;
        }
        const double eased = easedFraction(curve->easing, fraction);
        for (int i = 0; i < dimensions_; ++i) {
            value[i] = from_[i] + (target_[i] - from_[i]) * eased;
        }
        return value;
    }
    const Spring& spring = std::get<Spring>(timing_.motion);
    const double omega = angularFrequency(spring);
    bool settled = true;
    for (int i = 0; i < dimensions_; ++i) {
        const SpringState state = springState(spring, from_[i] - target_[i], initialVelocity_[i], t);
        value[i] = target_[i] + state.displacement;
        // The spring's energy only ever decreases, so this test passes once and for good.
        if (std::hypot(state.displacement, state.velocity / omega) >= restThreshold_) {
            settled = false;
        }
    }
    if (settled) {
        *done = true;
        return target_;
    }
    return value;
}

AnimationTrack::Vector AnimationTrack::velocityAt(double now) const {
    Vector velocity{};
    const double t = now - startTime_;
    if (const auto* spring = std::get_if<Spring>(&timing_.motion)) {
        for (int i = 0; i < dimensions_; ++i) {
            velocity[i] =
                springState(*spring, from_[i] - target_[i], initialVelocity_[i], std::max(t, 0.0)).velocity;
        }
        return velocity;
    }
    if (t <= 0) {
        return velocity;
    }
    constexpr double h = 1e-3;
    bool done = false;
    const Vector a = valueAt(std::max(startTime_, now - h), &done);
    const Vector b = valueAt(now, &done);
    const double dt = now - std::max(startTime_, now - h);
    if (dt <= 0 || done) {
        return velocity;
    }
    for (int i = 0; i < dimensions_; ++i) {
        velocity[i] = (b[i] - a[i]) / dt;
    }
    return velocity;
}

void AnimationTrack::advance(double now) {
    bool done = false;
    current_ = valueAt(now, &done);
    if (done) {
        stop();
        current_ = target_;
        valueChanged();
        finished();
        return;
    }
    valueChanged();
}

// ---- colour components ------------------------------------------------------------------------------------

AnimationTrack::Vector AnimationVector<QColor>::to(const QColor& c) {
    const QColor rgb = c.toRgb();
    const double a = rgb.alphaF();
    return {rgb.redF() * a, rgb.greenF() * a, rgb.blueF() * a, a};
}

QColor AnimationVector<QColor>::from(const AnimationTrack::Vector& v) {
    const double a = std::clamp(v[3], 0.0, 1.0);
    if (a <= 0) {
        return QColor::fromRgbF(0, 0, 0, 0);
    }
    auto channel = [a](double premultiplied) {
        return static_cast<float>(std::clamp(premultiplied / a, 0.0, 1.0));
    };
    return QColor::fromRgbF(channel(v[0]), channel(v[1]), channel(v[2]), static_cast<float>(a));
}

} // namespace quillory::island

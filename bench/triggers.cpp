// SPDX-License-Identifier: GPL-3.0-or-later
// Drag-trigger benchmark on the current X display (start an Xvfb for a clean figure):
//   (a) latency from an X motion event to the watcher's callback: per sample and for the sample that
//   completes
//       a scripted wiggle (the shake), median and p99 over many sessions;
//   (b) CPU time of the main thread (where the watcher runs) over 60 s without a drag while the pointer moves
//       and clicks, and during a 10 s drag.
// A driver thread plays the drag source and the user through its own X connections (XTest).
//   DISPLAY=:N build/release/bench/triggers [--sessions N] [--idle-seconds S] [--drag-seconds S]
#include "TriggerPlatformFactory.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QGuiApplication>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

using namespace quillory;
using Clock = std::chrono::steady_clock;

namespace {

// Ticks of the steady clock, which are nanoseconds in libstdc++. The driver thread and the event
// handler both use it, so their values can be subtracted.
std::int64_t nowNs() {
    return Clock::now().time_since_epoch().count();
}

// Written by the watcher's event handler and read by the driver thread, hence atomic. The handler
// stores the time before it raises a counter, so a driver that sees the new count also sees a time
// at least that recent.
std::atomic<std::int64_t> lastEventNs{0};
std::atomic<int> began{0};
std::atomic<int> moved{0};
std::atomic<int> shakes{0};
std::atomic<int> ended{0};
// Kept apart from lastEventNs, which the next event of whatever kind overwrites.
std::atomic<std::int64_t> shakeNs{0};

// The driver's X connection: the drag source's window and XTest input.
class Driver {
public:
    // Connects to the display named by DISPLAY and sets up the window that will own the drag
    // selection.
    Driver() {
        c_ = xcb_connect(nullptr, nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        window_ = xcb_generate_id(c_);
        // Override-redirect keeps a window manager from placing or decorating the window.
        const std::uint32_t overrideRedirect = 1;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                          &overrideRedirect);
        // The window has to be mapped because the X server refuses a pointer grab on a window that
        // is not viewable.
        xcb_map_window(c_, window_);
        std::vector<std::uint32_t> types;
        for (const char* name : {"text/uri-list", "text/plain", "UTF8_STRING", "application/x-bench"}) {
            types.push_back(atom(name));
        }
        // In XDND a source that offers more than three types lists them in this property on its
        // window; here there are four.
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, atom("XdndTypeList"), XCB_ATOM_ATOM, 32,
                            std::uint32_t(types.size()), types.data());
        xdndSelection_ = atom("XdndSelection");
        sync();
    }
    ~Driver() { xcb_disconnect(c_); }

    // Creates the atom if the server doesn't have it yet. Costs one round trip per call; a missing
    // reply gives XCB_ATOM_NONE.
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return a;
    }
    // A server handles one connection's requests in order, so once this reply arrives all earlier
    // requests of the driver have been processed. The focus itself is of no interest.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    // Absolute coordinates on the root window. It only flushes and does not wait for the server,
    // so the driver can begin watching for the callback at once.
    void move(int x, int y) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, std::int16_t(x),
                            std::int16_t(y), 0);
        xcb_flush(c_);
    }
    void button(bool press) {
        xcb_test_fake_input(c_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE,
                            0, 0, 0);
        sync();
    }
    // Plays what a toolkit does at the start of a drag: press, grab the pointer, then own
    // XdndSelection. The start point (500, 500) is also where the scripted wiggle in main starts
    // and turns, so the two must be changed together.
    void beginDrag() {
        move(500, 500);
        button(true);
        std::free(xcb_grab_pointer_reply(c_,
                                         xcb_grab_pointer(c_, 0, window_, XCB_EVENT_MASK_BUTTON_RELEASE,
                                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                                                          XCB_NONE, XCB_CURRENT_TIME),
                                         nullptr));
        xcb_set_selection_owner(c_, window_, xdndSelection_, XCB_CURRENT_TIME);
        sync();
    }
    // Releases the button while the grab still holds, then lets the pointer go. The selection is
    // not given up; the next beginDrag claims it again for the same window.
    void endDrag() {
        button(false);
        xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
        sync();
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_;
    xcb_window_t window_;
    xcb_atom_t xdndSelection_;
};

// Waits (bounded) until `done` holds.
template <class F> bool waitFor(F done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // limit of zero. The 200 microsecond polling doesn't blur the latencies, whose end times are
    // taken in the event handler.
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Picks the nearest rank without interpolating. With 200 values, p = 0.99 gives 0.99 * 199 + 0.5 =
// 197.51, so index 197. An empty list gives 0, which prints like a real figure; the sample count
// beside it tells them apart.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// Reads another thread's CPU clock, so the driver can measure the watcher's thread without
// counting its own work. That thread must still be running. The value is a running total, so
// callers subtract two readings.
double threadCpuMs(pthread_t thread) {
    clockid_t id;
    timespec ts{};
    pthread_getcpuclockid(thread, &id);
    clock_gettime(id, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    int sessions = 200;
    int idleSeconds = 60;
    int dragSeconds = 10;
    // Options come in name and value pairs. An unknown name is skipped with its value, a last name
    // without a value is ignored, and atoi turns text that is not a number into 0.
    for (int i = 1; i + 1 < argc; i += 2) {
        const int value = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--sessions") == 0) {
            sessions = value;
        } else if (std::strcmp(argv[i], "--idle-seconds") == 0) {
            idleSeconds = value;
        } else if (std::strcmp(argv[i], "--drag-seconds") == 0) {
            dragSeconds = value;
        }
    }
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "triggers: needs an X display (e.g. Xvfb :150 & DISPLAY=:150 %s)\n", argv[0]);
        return 1;
    }
    // Has to be set before the QGuiApplication is constructed, as Qt chooses its platform plugin
    // there.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    auto platform = makeTriggerPlatform(PlatformChoice::desktop);
    auto watcher = platform->makeDragWatcher(ShakeSensitivity::normal);
    // Installed before start(), so no event can come before there is a handler to count it.
    watcher->setEventHandler([](const DragSessionTracker::Event& e) {
        // Must stay ahead of the counters: the driver waits for a count to rise and then reads
        // this time.
        lastEventNs = nowNs();
        switch (e.kind) {
        case DragSessionTracker::Event::Kind::began:
            ++began;
            break;
        case DragSessionTracker::Event::Kind::moved:
            ++moved;
            break;
        case DragSessionTracker::Event::Kind::shake:
            shakeNs = lastEventNs.load();
            ++shakes;
            break;
        case DragSessionTracker::Event::Kind::ended:
            ++ended;
            break;
        }
    });
    watcher->start();
    // Taken here because pthread_self inside the lambda below would name the driver thread.
    const pthread_t mainThread = pthread_self();
    std::printf("platform %s, watcher %s\n", std::string(platform->name()).c_str(),
                watcher->isRunning() ? "running" : "not running");

    // The scenarios run on their own thread so that the main thread stays free for the event loop,
    // where the watcher runs. Capturing main's locals by reference works because main joins this
    // thread before they go out of scope.
    std::thread driverThread([&] {
        Driver driver;
        std::vector<double> sampleMs;
        std::vector<double> shakeMs;
        int missed = 0;
        // (a) scripted wiggles: each step waits for the watcher's callback before the next one.
        for (int s = 0; s < sessions; ++s) {
            // Counters are compared with a snapshot and not reset, since a reset could wipe out an
            // event counted at the same moment.
            const int endedBefore = ended;
            const int shakesBefore = shakes;
            driver.beginDrag();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Starting from 500, the pointer swings between 500 and 560 in steps of 30: seven legs
            // of 60 pixels with six reversals. The loop stops as soon as a shake is reported, so
            // later steps may go unused.
            const int xs[] = {530, 560, 530, 500, 530, 560, 530, 500, 530, 560, 530, 500, 530, 560};
            for (const int x : xs) {
                // Both kinds are summed because the first motion of a session may be reported as
                // the drag's beginning and not as a move.
                const int before = began + moved;
                // Taken before the request is sent, so the latency includes its way through the X
                // server.
                const std::int64_t sent = nowNs();
                driver.move(x, 500);
                if (!waitFor([&] { return began + moved > before; }, std::chrono::milliseconds(500))) {
                    continue;
                }
                // With more than one new callback, lastEventNs may belong to a later one than the
                // motion timed here, so the sample is dropped.
                if (began + moved == 1 + before) {
                    sampleMs.push_back(double(lastEventNs - sent) / 1e6);
                }
                // `sent` still belongs to the motion after which the shake showed up, so the
                // figure leaves out the time spent on the earlier steps of the wiggle.
                if (shakes > shakesBefore) {
                    shakeMs.push_back(double(shakeNs - sent) / 1e6);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(8));
            }
            // The comparison counts as 1 when the whole wiggle passed without a shake, otherwise
            // 0.
            missed += shakes == shakesBefore;
            driver.endDrag();
            // Keeps a late end event from being counted in the next session. After the default
            // five seconds the run goes on regardless.
            waitFor([&] { return ended > endedBefore; });
        }
        std::printf("(a) motion -> moved callback: median %.3f ms, p99 %.3f ms over %zu samples\n",
                    percentile(sampleMs, 0.5), percentile(sampleMs, 0.99), sampleMs.size());
        std::printf(
            "(a) motion -> shake callback: median %.3f ms, p99 %.3f ms over %zu wiggles (%d without a "
            "shake; target p99 <= 5 ms)\n",
            percentile(shakeMs, 0.5), percentile(shakeMs, 0.99), shakeMs.size(), missed);

        // (b) no drag: the pointer moves at 125 Hz and clicks every 2 s.
        double cpuBefore = threadCpuMs(mainThread);
        auto start = Clock::now();
        for (int step = 0; Clock::now() - start < std::chrono::seconds(idleSeconds); ++step) {
            // Sweeps x from 200 to 599 and jumps back, while y moves down one pixel every seven
            // steps: step 400 is at (200, 357).
            driver.move(200 + step % 400, 300 + (step / 7) % 300);
            // 250 steps of 8 ms are 2 s; step 0 clicks too. Press and release follow each other
            // with no motion between them, so the click doesn't turn into a drag.
            if (step % 250 == 0) {
                driver.button(true);
                driver.button(false);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
        }
        const double idleMs = threadCpuMs(mainThread) - cpuBefore;
        std::printf("(b) no drag, %d s of pointer motion and clicks: %.1f ms CPU on the watcher's thread "
                    "(target < 50 ms)\n",
                    idleSeconds, idleMs);

        // (b) one long drag: a steady sweep at 125 Hz.
        driver.beginDrag();
        // Read after beginDrag has returned, so that less of the one-off cost of starting the drag
        // falls into the steady figure.
        cpuBefore = threadCpuMs(mainThread);
        start = Clock::now();
        const int movedBefore = moved;
        for (int step = 0; Clock::now() - start < std::chrono::seconds(dragSeconds); ++step) {
            // One sweep from x = 300 to 1099 takes 800 steps, about 6.4 s, so a 10 s drag jumps
            // back once and then continues one pixel lower.
            driver.move(300 + step % 800, 400 + (step / 800) % 200);
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
        }
        const double dragMs = threadCpuMs(mainThread) - cpuBefore;
        // The share is worked out from the time really elapsed, as sleeps overrun: 150 ms of CPU
        // over 10 s is 100 * 150 / 10000 = 1.5 %.
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        driver.endDrag();
        std::printf("(b) %d s drag: %.1f ms CPU on the watcher's thread = %.2f %% of one core, %d samples "
                    "(target < 2 %%)\n",
                    dragSeconds, dragMs, 100 * dragMs / (elapsed * 1000), moved - movedBefore);
        std::fflush(stdout);
        // Queued to the application object, so quit runs on the main thread inside the event loop.
        // Should the driver finish before exec() starts, the call waits in the queue and is not
        // lost.
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    const int result = app.exec();
    // Needed before returning: destroying a std::thread that is still joinable ends the program
    // through std::terminate.
    driverThread.join();
    return result;
}

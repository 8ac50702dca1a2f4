// SPDX-License-Identifier: GPL-3.0-or-later
// Island latency and memory on the current X display (start a private Xvfb for a clean figure; see
// bench/island_latency.sh):
//   (a) from the X motion event that completes a scripted wiggle of a file drag to the island's window being
//       mapped (MapNotify), median, p95 and worst over many drags;
//   (b) from the hot key's key press to the window being mapped, likewise;
//   (c) the island process's resident memory after start and after 50 cards have run.
// It starts quillory-island-harness (IslandApplication: the application below its shell, real views) in a
// fresh home folder and plays the drag source and the user itself through its own X connection and XTest.
//   DISPLAY=:N build/release/bench/island_latency [--rounds N] [--harness PATH]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The harness, its report lines read as they come.
class Harness {
public:
    // The configuration, cache, data and runtime folders all move under the given home, so what
    // the user's own session has stored neither shapes the figures nor gets changed.
    // QProcess::start does not report a failed launch here; that shows up later, when waitFor
    // finds the process not running.
    Harness(const QString& path, const QString& home) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Replaces the session bus address inherited from the desktop, so the harness does not
        // join the user's bus.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        environment.remove(QStringLiteral("QUILLORY_PLATFORM"));
        // An XDG runtime directory is expected to exist before a program uses it, so it is made
        // ahead of the start.
        QDir(home).mkpath(QStringLiteral("runtime"));
        process_.setProcessEnvironment(environment);
        // Reports are parsed from standard output alone; discarding standard error keeps unread
        // text from piling up in QProcess.
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(path, {QStringLiteral("--lifetime"), QStringLiteral("1800")});
    }
    // Asks the process to end and gives it 20 s, then kills it and waits again so that it is
    // reaped before process_ itself is destroyed.
    ~Harness() {
        process_.terminate();
        if (!process_.waitForFinished(20'000)) {
            process_.kill();
            process_.waitForFinished(5'000);
        }
    }

    // Reads what arrived; the last line starting with `prefix`, if any arrived so far.
    void poll(int ms) {
        // No event loop runs in this program, so QProcess moves data during calls like this one.
        // The wait ends as soon as output arrives, so ms is an upper limit and not a fixed pause.
        process_.waitForReadyRead(ms);
        buffer_ += process_.readAllStandardOutput();
        qsizetype end = 0;
        // Only complete lines are moved to lines_. A chunk such as "ready plat" stays in buffer_
        // until a later read brings the rest and its newline, so a search never sees half a
        // report.
        while ((end = buffer_.indexOf('\n')) >= 0) {
            lines_.push_back(QString::fromUtf8(buffer_.left(end)));
            buffer_.remove(0, end + 1);
        }
    }
    // Searches backwards, so the newest report with the prefix wins; that is how a later "panel"
    // line replaces an earlier one. It looks at lines already read and does no reading itself, so
    // poll or waitFor must run first.
    [[nodiscard]] std::optional<QString> last(const QString& prefix) const {
        for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
            if (it->startsWith(prefix)) {
                return *it;
            }
        }
        return std::nullopt;
    }
    // Counts lines, not occurrences, over the whole run, because lines_ is never trimmed.
    [[nodiscard]] int count(const QString& needle) const {
        return static_cast<int>(std::count_if(lines_.begin(), lines_.end(),
                                              [&](const QString& line) { return line.contains(needle); }));
    }
    // The condition is tested before the clock, so one that already holds returns true without
    // reading anything. Otherwise output is read in slices of up to 20 ms until the condition
    // holds, the limit passes or the process is gone.
    bool waitFor(const std::function<bool()>& done, int limitMs) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > limitMs || process_.state() == QProcess::NotRunning) {
                return false;
            }
            poll(20);
        }
        return true;
    }
    void send(const QByteArray& line) {
        process_.write(line + '\n');
        process_.waitForBytesWritten(5'000);
    }
    [[nodiscard]] qint64 pid() const { return process_.processId(); }

private:
    QProcess process_;
    QByteArray buffer_;
    std::vector<QString> lines_;
};

// Takes the VmRSS line of the process's status file. From "VmRSS:   51200 kB" the six-character
// label is skipped and strtol stops at the unit, giving 51200. Returns -1 when the file can't be
// read or has no such line.
long residentKiB(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// The user and a drag source, through XTest on a connection of our own. It also owns the drag selection the
// way an XDND source does, and watches the root window for windows being mapped.
class Driver {
public:
    Driver() {
        c_ = xcb_connect(nullptr, nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        // Substructure events on the root window report the mapping and unmapping of its direct
        // children, whichever client made them. Without this mask waitFor would receive neither
        // kind.
        const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &events);
        window_ = xcb_generate_id(c_);
        // Override-redirect keeps a window manager from handling this window. It is never mapped;
        // it serves as selection owner and as the holder of the type list.
        const std::uint32_t overrideRedirect = 1;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                          &overrideRedirect);
        std::vector<std::uint32_t> types;
        for (const char* name : {"text/uri-list", "text/plain", "UTF8_STRING", "application/x-bench"}) {
            types.push_back(atom(name));
        }
        // An XDND source offering more than three types lists them in this property on its window,
        // and there are four here.
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, atom("XdndTypeList"), XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(types.size()), types.data());
        symbols_ = xcb_key_symbols_alloc(c_);
        sync();
    }
    ~Driver() {
        xcb_key_symbols_free(symbols_);
        xcb_disconnect(c_);
    }

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply != nullptr ? reply->atom : XCB_NONE;
        std::free(reply);
        return result;
    }
    // The X server handles one connection's requests in order, so once this reply is back
    // everything sent earlier has been processed. The reply itself is of no interest and is freed.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    void moveTo(int x, int y) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                            static_cast<std::int16_t>(y), 0);
        // Flushes without waiting for a reply, so a caller can take its time stamp right after the
        // motion has been sent, with no round trip added.
        xcb_flush(c_);
    }
    void button(bool press) {
        xcb_test_fake_input(c_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE,
                            0, 0, 0);
        sync();
    }
    void key(xcb_keysym_t keysym, bool press) {
        // The result is an allocated list of the key codes that carry the keysym. The first is
        // used and the list freed; a keysym missing from the keyboard map sends nothing.
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
        if (codes != nullptr) {
            xcb_test_fake_input(c_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, codes[0], XCB_CURRENT_TIME,
                                XCB_NONE, 0, 0, 0);
            std::free(codes);
        }
        xcb_flush(c_);
    }
    // A new drag begins: our window takes the drag selection.
    void takeDragSelection() {
        xcb_set_selection_owner(c_, window_, atom("XdndSelection"), XCB_CURRENT_TIME);
        sync();
    }

    // Forgets map and unmap notifications received so far.
    void drain() {
        // Takes what has arrived without blocking. Call it after a round trip such as the one in
        // takeDragSelection, so that older notifications are already here to be thrown away.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            std::free(event);
        }
    }
    // Waits up to `limitMs` for `window` to be mapped (any window when 0); the moment it was seen, or none.
    std::optional<Clock::time_point> waitForMap(xcb_window_t window, int limitMs) {
        return waitFor(XCB_MAP_NOTIFY, window, limitMs);
    }
    std::optional<Clock::time_point> waitForUnmap(xcb_window_t window, int limitMs) {
        return waitFor(XCB_UNMAP_NOTIFY, window, limitMs);
    }

private:
    // Polls against a deadline, since xcb's blocking wait has no time limit. Every event taken
    // from the queue is freed, matching or not: an unmap that arrives while a map is awaited is
    // lost to a later waitForUnmap.
    std::optional<Clock::time_point> waitFor(std::uint8_t type, xcb_window_t window, int limitMs) {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        while (Clock::now() < deadline) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                // Stamped as the event is taken from the queue, before it is examined. Map and
                // unmap events carry no server time, so the moment of receipt is what gets
                // measured.
                const Clock::time_point seen = Clock::now();
                // The top bit of the response type marks events sent by another client with
                // SendEvent; masking it leaves the plain event number.
                const std::uint8_t kind = event->response_type & 0x7f;
                xcb_window_t subject = XCB_NONE;
                if (kind == XCB_MAP_NOTIFY) {
                    subject = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
                } else if (kind == XCB_UNMAP_NOTIFY) {
                    subject = reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window;
                }
                std::free(event);
                if (kind == type && (window == XCB_NONE || subject == window)) {
                    return seen;
                }
            }
            // Bounds the processor time spent polling, at the cost of adding roughly this pause,
            // 0.2 ms, to a measured latency.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return std::nullopt;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_window_t window_ = XCB_NONE;
    xcb_key_symbols_t* symbols_ = nullptr;
};

struct Summary {
    double median = 0;
    double p95 = 0;
    double worst = 0;
    std::size_t count = 0;
};

// Takes its own copy because it sorts. No values give a summary of zeros with count 0, so the
// figures mean something only together with the count.
Summary summarise(std::vector<double> values) {
    Summary s;
    s.count = values.size();
    if (values.empty()) {
        return s;
    }
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        // Picks the nearest rank without interpolating. With 30 values p95 is 0.95 * 29 + 0.5 =
        // 28.05, so index 28, the second largest; the median is index 15, the upper of the two
        // middle values.
        const std::size_t index =
            std::min(values.size() - 1, static_cast<std::size_t>(q * (values.size() - 1) + 0.5));
        return values[index];
    };
    s.median = at(0.5);
    s.p95 = at(0.95);
    s.worst = values.back();
    return s;
}

// The mark for a missed target depends on p95 alone, so a single slow outlier among many rounds
// doesn't set it.
void print(const char* what, const Summary& s, std::size_t attempts) {
    std::printf("%-44s median %6.1f ms  p95 %6.1f ms  worst %6.1f ms  (%zu of %zu)%s\n", what, s.median,
                s.p95, s.worst, s.count, attempts, s.p95 <= 100 ? "" : "  [over the 100 ms target]");
}

// Reads the decimal number after "window=" in the newest panel report, up to the next space:
// "window=4194311 x" gives 4194311. Zero stands for no report, no such field or no valid number.
unsigned long islandWindow(const Harness& harness) {
    const std::optional<QString> panel = harness.last(QStringLiteral("panel "));
    if (!panel) {
        return 0;
    }
    const qsizetype at = panel->indexOf(QStringLiteral("window="));
    return at < 0 ? 0 : panel->mid(at + 7).section(QLatin1Char(' '), 0, 0).toULong();
}

bool panelVisible(const Harness& harness) {
    const std::optional<QString> panel = harness.last(QStringLiteral("panel "));
    return panel && panel->contains(QStringLiteral("visible=1"));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // Without a display the benchmark is skipped and counts as success, so it doesn't fail a run
    // on a machine without X.
    if (qgetenv("DISPLAY").isEmpty()) {
        std::printf("island_latency: no X display (run it under Xvfb: bench/island_latency.sh)\n");
        return 0;
    }
    int rounds = 30;
    QString harnessPath = QStringLiteral(QUILLORY_ISLAND_HARNESS);
    const QStringList arguments = QCoreApplication::arguments();
    // Stops one short of the end, so arguments[i + 1] exists; an option given last without its
    // value is ignored.
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--rounds")) {
            rounds = arguments[i + 1].toInt();
        } else if (arguments[i] == QLatin1String("--harness")) {
            harnessPath = arguments[i + 1];
        }
    }

    // Declared before the harness so that it is destroyed after it: the process has ended by the
    // time its home folder is deleted.
    QTemporaryDir home;
    Harness harness(harnessPath, home.path());
    if (!harness.waitFor([&] { return harness.last(QStringLiteral("ready")).has_value(); }, 120'000)) {
        std::printf("island_latency: the harness did not start\n");
        return 1;
    }
    if (!harness.last(QStringLiteral("ready"))->contains(QStringLiteral("platform=x11"))) {
        std::printf("island_latency: the harness runs without the X11 triggers\n");
        return 1;
    }
    harness.poll(1000);
    // Taken before the island is first shown, so this figure leaves out what its window needs.
    const long rssAfterStart = residentKiB(harness.pid());
    Driver driver;

    // The island's window is made on its first showing: once by the hot key, then put away again.
    driver.moveTo(900, 500);
    driver.key(XK_Control_L, true);
    driver.key(XK_Shift_L, true);
    driver.key(XK_d, true);
    driver.key(XK_d, false);
    driver.key(XK_Shift_L, false);
    driver.key(XK_Control_L, false);
    // Both facts come from the harness's own report. The window id is needed from here on, to tell
    // the island's map events from those of other windows.
    if (!harness.waitFor([&] { return islandWindow(harness) != 0 && panelVisible(harness); }, 30'000)) {
        std::printf("island_latency: the hot key showed no island\n");
        return 1;
    }
    const xcb_window_t island = islandWindow(harness);
    // The time is taken just after the press that completes the combination has been sent. The
    // releases follow, so they don't delay the stamp, and leave no modifier held for the next
    // step.
    const auto hotKey = [&] {
        driver.key(XK_Control_L, true);
        driver.key(XK_Shift_L, true);
        driver.key(XK_d, true);
        const Clock::time_point pressed = Clock::now();
        driver.key(XK_d, false);
        driver.key(XK_Shift_L, false);
        driver.key(XK_Control_L, false);
        return pressed;
    };
    hotKey();
    driver.waitForUnmap(island, 5'000);
    // The unmap event and the harness's report travel by separate channels, so both are awaited
    // before measuring starts.
    harness.waitFor([&] { return !panelVisible(harness); }, 5'000);

    // (a) Wiggles. Samples 250 ms apart, so the map that follows a sample belongs to it.
    std::vector<double> shakeLatencies;
    for (int round = 0; round < rounds; ++round) {
        // Start points shift from round to round: 5 columns and 7 rows share no factor, so they
        // repeat after 35 rounds.
        const int x = 700 + (round % 5) * 40;
        const int y = 400 + (round % 7) * 30;
        driver.moveTo(x, y);
        driver.button(true);
        driver.takeDragSelection();
        // Comes last before the wiggle, so a map left over from earlier can't be taken for the
        // answer to the first sample.
        driver.drain();
        std::optional<double> latency;
        // Moves back and forth by 70 pixels, at most 12 times, and stops at the first map. The
        // stamp is renewed for each sample, so the latency counts from the motion that brought the
        // island up and not from the start of the wiggle.
        for (int sample = 0; sample < 12 && !latency; ++sample) {
            driver.moveTo(sample % 2 == 0 ? x + 70 : x, y);
            const Clock::time_point sent = Clock::now();
            if (const auto mapped = driver.waitForMap(island, 250)) {
                latency = std::chrono::duration<double, std::milli>(*mapped - sent).count();
            }
        }
        driver.button(false);
        // A round without a map adds no value; it shows in the printout as a smaller count against
        // the number of rounds.
        if (latency) {
            shakeLatencies.push_back(*latency);
        }
        driver.waitForUnmap(island, 5'000); // 0.6 s after the drag ends, and 0.18 s of fading
        harness.poll(300);
    }

    // (b) The hot key: shown, then put away again.
    std::vector<double> hotKeyLatencies;
    driver.moveTo(900, 500);
    for (int round = 0; round < rounds; ++round) {
        driver.drain();
        const Clock::time_point pressed = hotKey();
        if (const auto mapped = driver.waitForMap(island, 2'000)) {
            hotKeyLatencies.push_back(std::chrono::duration<double, std::milli>(*mapped - pressed).count());
        }
        harness.poll(150);
        // The same keys put the island away again, so the next round starts with it hidden and its
        // press causes a new map.
        hotKey();
        driver.waitForUnmap(island, 5'000);
        harness.poll(150);
    }

    // (c) Memory after 50 cards (each a metadata strip of a small JPEG) have run.
    QImage picture(1200, 800, QImage::Format_RGB32);
    picture.fill(QColor(200, 120, 60));
    const QString input = home.filePath(QStringLiteral("card.jpg"));
    picture.save(input, "JPEG", 90);
    for (int card = 0; card < 50; ++card) {
        // Each card gets a file of its own, so no two cards work on the same path.
        const QString copy = home.filePath(QStringLiteral("card-%1.jpg").arg(card));
        QFile::copy(input, copy);
        harness.send("drop compress:imageStripExifOnly " + copy.toUtf8());
    }
    const bool cardsDone = harness.waitFor(
        [&] {
            // Failed cards count as finished too, so one failure doesn't hold the wait to its
            // limit. Running out of time doesn't stop the benchmark; it adds a note to the last
            // line.
            return harness.count(QStringLiteral(" done ")) + harness.count(QStringLiteral(" failed ")) >= 50;
        },
        600'000);
    harness.poll(1000);
    const long rssAfterCards = residentKiB(harness.pid());

    print("shake -> island window mapped", summarise(shakeLatencies), static_cast<std::size_t>(rounds));
    print("hot key -> island window mapped", summarise(hotKeyLatencies), static_cast<std::size_t>(rounds));
    std::printf("%-44s %6.1f MiB\n", "island process RSS after start", rssAfterStart / 1024.0);
    std::printf("%-44s %6.1f MiB%s\n", "island process RSS after 50 cards", rssAfterCards / 1024.0,
                cardsDone ? "" : "  (not all cards finished)");
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "IslandSession.h"

#include "TestMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <fstream>

namespace quillory::island::e2e {

namespace {

// Text such as "10,20,300,40" becomes x 10, y 20, width 300, height 40. A different number of
// parts gives a null rectangle, and a part that isn't a number counts as 0.
QRect parseRect(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4) {
        return {};
    }
    return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
}

// The value of "key=value" among space-separated words.
QString field(const QStringList& words, const QString& key) {
    // The equals sign is part of the match, so looking for "frame" can't pick up a word like
    // "frames=2".
    const QString prefix = key + QLatin1Char('=');
    for (const QString& word : words) {
        if (word.startsWith(prefix)) {
            return word.mid(prefix.size());
        }
    }
    // A missing key looks the same as an empty value; parse() then stores false, 0 or a null
    // rectangle for it.
    return {};
}

} // namespace

// --- Program ----------------------------------------------------------------------------------------------

Program::Program(const QString& path, const QStringList& arguments, const QProcessEnvironment& environment) {
    // QProcess takes its environment and error redirection at launch, so both have to be set
    // before start().
    process_.setProcessEnvironment(environment);
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start(path, arguments);
    // If the launch fails, the state is NotRunning: poll() then doesn't wait and the destructor
    // has nothing to stop.
    process_.waitForStarted(10'000);
}

Program::~Program() {
    // Asks politely first so the program can shut down in order, then kills it. Destruction can
    // therefore block for up to 20 seconds.
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(15'000)) {
            process_.kill();
            process_.waitForFinished(5'000);
        }
    }
}

// Moves output into pending_ and hands out whole lines only. After "ready\npan" arrives, "ready"
// is delivered and "pan" stays until its newline comes. Output is read even when the process has
// ended, so its last lines still get through.
void Program::poll(int ms) {
    if (process_.state() != QProcess::NotRunning && ms > 0) {
        process_.waitForReadyRead(ms);
    }
    pending_ += process_.readAllStandardOutput();
    qsizetype end = 0;
    while ((end = pending_.indexOf('\n')) >= 0) {
        // Decoding waits for the full line, so a UTF-8 character split between two reads isn't
        // damaged.
        const QString line = QString::fromUtf8(pending_.left(end));
        pending_.remove(0, end + 1);
        // The line is recorded before the callback runs, so a callback that calls saw() already
        // finds it.
        lines_ << line;
        if (onLine) {
            onLine(line);
        }
    }
}

void Program::tell(const QString& line) {
    // QProcess only buffers the write; the wait below pushes it out without needing an event loop.
    process_.write(line.toUtf8() + '\n');
    process_.waitForBytesWritten(10'000);
}

// Searches everything received since launch, so an old line satisfies it as well as a new one.
bool Program::saw(const QString& prefix) const {
    for (const QString& line : lines_) {
        if (line.startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

// --- Session ----------------------------------------------------------------------------------------------

std::string IslandSession::unavailableReason() {
    if (qgetenv("DISPLAY").isEmpty()) {
        return "no X display";
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect reports failure through the connection's error state rather than a null pointer,
    // and even a failed connection must be released with xcb_disconnect.
    const bool reachable = connection != nullptr && xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (!reachable) {
        return "the X display cannot be reached";
    }
    // The session runs xdotool for pointer and key input, and xwininfo to ask whether the island
    // window is mapped.
    for (const char* tool : {"xdotool", "xwininfo"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            return std::string(tool) + " is not installed";
        }
    }
    return {};
}

IslandSession::IslandSession() = default;

IslandSession::~IslandSession() {
    // Each Program destructor waits for its process to end, so helpers go first, then the harness,
    // and the releases below come after both.
    helpers_.clear();
    harness_.reset();
    // Let go of any button or key a failed test may have left pressed on the shared display.
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    xdotool({QStringLiteral("keyup"), QStringLiteral("Escape")});
}

QProcessEnvironment IslandSession::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Home, config, cache, data and runtime paths all point below the session's own directory,
    // which keeps the user's real settings out of the test.
    const QString home = QString::fromStdString(home_.path().string());
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // This names no transport D-Bus knows, so programs fail to connect instead of reaching the
    // user's session bus.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    // The real platform for the island: X11 triggers, XDS, the preview window.
    environment.remove(QStringLiteral("QUILLORY_PLATFORM"));
    // Qt's keymap loading trips the strict string checks inside libxkbcommon-x11 (not our code).
    QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    // Other sanitizer options pass through unchanged. If the variable was unset, it is inserted as
    // an empty string.
    asan.replace(QStringLiteral("strict_string_checks=1"), QStringLiteral("strict_string_checks=0"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), asan);
    return environment;
}

bool IslandSession::start() {
    // environment() names this directory as XDG_RUNTIME_DIR, so it must exist before the launch,
    // and such a directory must be open to its owner only.
    std::filesystem::create_directories(home_.path() / "runtime");
    std::filesystem::permissions(home_.path() / "runtime", std::filesystem::perms::owner_all);
    harness_ = launch(QStringLiteral(QUILLORY_ISLAND_HARNESS),
                      QStringList{QStringLiteral("--lifetime"), QStringLiteral("900")});
    // Setting the callback after the launch loses nothing, because lines are delivered only from
    // poll(), which first runs inside waitFor() below.
    harness_->onLine = [this](const QString& line) { parse(line); };
    // The harness counts as started once its "ready" line has given a non-empty staging path.
    return waitFor([this] { return !report_.stagingRoot.isEmpty(); }, std::chrono::seconds(60));
}

// Folds one harness line into report_, the state that waiting conditions look at. Each kind
// overwrites only its own fields, and an unknown kind is ignored.
void IslandSession::parse(const QString& line) {
    const QStringList words = line.split(QLatin1Char(' '));
    // value() yields an empty string beyond the end of the list, so a short line can't index out
    // of range.
    const QString& kind = words.value(0);
    if (kind == QLatin1String("ready")) {
        report_.stagingRoot = field(words, QStringLiteral("staging"));
    } else if (kind == QLatin1String("panel")) {
        report_.visible = field(words, QStringLiteral("visible")) == QLatin1String("1");
        report_.shown = field(words, QStringLiteral("shown")) == QLatin1String("1");
        report_.collapsed = field(words, QStringLiteral("collapsed")) == QLatin1String("1");
        report_.style = field(words, QStringLiteral("style"));
        report_.frame = parseRect(field(words, QStringLiteral("frame")));
        report_.window = field(words, QStringLiteral("window")).toULong();
    } else if (kind == QLatin1String("targets")) {
        // Each line carries the full set, so a target it no longer names must disappear.
        report_.targets.clear();
        for (const QString& word : words.mid(1)) {
            // Splitting at the last equals sign lets a name contain one: "a=b=1,2,3,4" gives the
            // name "a=b". A word with an empty name is skipped.
            const qsizetype equals = word.lastIndexOf(QLatin1Char('='));
            if (equals > 0) {
                report_.targets[word.left(equals)] = parseRect(word.mid(equals + 1));
            }
        }
    } else if (kind == QLatin1String("expanded")) {
        report_.expanded = words.value(1);
    } else if (kind == QLatin1String("card")) {
        // "card <id> <phase> <outputs separated by |>": outputs may hold spaces.
        const QString rest = line.section(QLatin1Char(' '), 3);
        // For "card 7 done a b.png|c.png", the text from the fourth word on splits into "a b.png"
        // and "c.png". The empty check matters because splitting an empty string would give one
        // empty output.
        report_.cards[words.value(1)] = {words.value(2),
                                         rest.isEmpty() ? QStringList{} : rest.split(QLatin1Char('|'))};
    } else if (kind == QLatin1String("shelf")) {
        const QString rest = line.section(QLatin1Char(' '), 2);
        report_.shelf = rest.isEmpty() ? QStringList{} : rest.split(QLatin1Char('|'));
    } else if (kind == QLatin1String("banner")) {
        // Skips the seven characters of "banner " and keeps the spaces in the message.
        report_.banner = line.mid(7);
    } else if (kind == QLatin1String("preview")) {
        report_.preview = words.value(1) == QLatin1String("1");
    } else if (kind == QLatin1String("keyboard")) {
        report_.keyboard = words.value(1) == QLatin1String("1");
    } else if (kind == QLatin1String("dragout")) {
        report_.draggingOut = words.value(1) == QLatin1String("1");
    }
}

// Pumps the harness, the helpers and this process's Qt events, then tests the condition. The
// condition is tested at least once, even with a zero limit, and may be called many times, so it
// should have no side effects.
bool IslandSession::waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (true) {
        if (harness_) {
            // Waiting here for up to 10 ms keeps the loop from spinning while the harness is
            // quiet.
            harness_->poll(10);
        }
        for (const auto& helper : helpers_) {
            helper->poll();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done()) {
            return true;
        }
        // A harness that has exited can't report anything more, so the wait ends early instead of
        // using up the limit.
        if (clock.elapsed() > limit.count() || (harness_ && !harness_->isRunning())) {
            return done();
        }
    }
}

void IslandSession::pause(int ms) {
    QElapsedTimer clock;
    clock.start();
    // Output and events keep flowing during the pause. The extra second lets the condition end the
    // wait rather than the limit; a harness exit cuts it short.
    waitFor([&] { return clock.elapsed() >= ms; }, std::chrono::milliseconds(ms + 1000));
}

// A launcher is a command put in front: with launcher words "a", "b", the process is "a" with
// arguments "b", path, then the program's own arguments.
std::unique_ptr<Program> IslandSession::launch(const QString& path, const QStringList& arguments) const {
    if (launcher_.isEmpty()) {
        return std::make_unique<Program>(path, arguments, environment());
    }
    return std::make_unique<Program>(launcher_.front(), launcher_.mid(1) + QStringList{path} + arguments,
                                     environment());
}

// The session keeps ownership, so the returned pointer must not be deleted or outlive it. A helper
// that never says "ready" gives null but stays in helpers_ until the session ends.
Program* IslandSession::startHelper(const QString& path, const QStringList& arguments) {
    helpers_.push_back(launch(path, arguments));
    Program* helper = helpers_.back().get();
    const bool ready = waitFor([helper] { return helper->saw(QStringLiteral("ready")); });
    return ready ? helper : nullptr;
}

bool IslandSession::xdotool(const QStringList& arguments) {
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral("xdotool"), arguments);
    // False covers a failed start, a timeout and a non-zero exit code alike.
    return process.waitForFinished(10'000) && process.exitCode() == 0;
}

QPoint IslandSession::pointer() {
    QProcess process;
    process.start(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
    process.waitForFinished(10'000);
    // Stays at (0, 0) if xdotool gives no output.
    QPoint at;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (line.startsWith("X=")) {
            at.setX(line.mid(2).toInt());
        } else if (line.startsWith("Y=")) {
            at.setY(line.mid(2).toInt());
        }
    }
    return at;
}

void IslandSession::moveTo(QPoint target, int steps, int stepMs) {
    QPoint at = pointer();
    for (int i = 1; i <= steps; ++i) {
        // Every waypoint is worked out from the starting point: (0, 0) to (100, 40) in 4 steps
        // gives (25, 10), (50, 20), (75, 30), (100, 40). Reading the real position again before
        // each move keeps errors from adding up.
        const QPoint next = at + (target - at) * i / steps;
        const QPoint delta = next - pointer();
        if (!delta.isNull()) {
            // The double dash stops xdotool from taking a negative offset for an option.
            xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("--"), QString::number(delta.x()),
                     QString::number(delta.y())});
        }
        pause(stepMs);
    }
}

bool IslandSession::islandWindowViewable() {
    // Zero means no panel line has given a window id yet.
    if (report_.window == 0) {
        return false;
    }
    QProcess process;
    process.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(report_.window)});
    process.waitForFinished(10'000);
    // X calls a window viewable only when it and all its ancestors are mapped. If xwininfo fails,
    // the text is absent and the answer is false.
    return process.readAllStandardOutput().contains("Map State: IsViewable");
}

QPoint IslandSession::centreOf(const QString& target) const {
    const auto found = report_.targets.find(target);
    // An unknown target gives (0, 0), which is also a valid screen position, so wait for the
    // target to be reported first.
    return found == report_.targets.end() ? QPoint() : found->second.center();
}

// --- Fixtures ---------------------------------------------------------------------------------------------

void writeJPEGWithExif(const std::filesystem::path& path) {
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(QColor(230, 120, 40));
    // Qt writes a plain JPEG beside the target; it is read back, deleted, and used as the base for
    // the Exif segment.
    const QString plain = QString::fromStdString(path.string()) + QStringLiteral(".plain.jpg");
    image.save(plain, "JPEG", 90);
    QFile in(plain);
    in.open(QIODevice::ReadOnly);
    QByteArray jpeg = in.readAll();
    in.close();
    std::filesystem::remove(plain.toStdString());
    // APP1 "Exif": a little-endian TIFF header and one IFD entry, Artist = "Tom".
    const QByteArray exif = QByteArray("Exif\0\0", 6) + QByteArray("II\x2a\0\x08\0\0\0", 8) +
                            QByteArray("\x01\0", 2) + QByteArray("\x3b\x01\x02\0\x04\0\0\0Tom\0", 12) +
                            QByteArray("\0\0\0\0", 4);
    QByteArray segment("\xff\xe1", 2);
    // A JPEG segment length counts its own two bytes but not the marker. The Exif data is 6 + 8 +
    // 2 + 12 + 4 = 32 bytes, so the length is 34.
    const int length = static_cast<int>(exif.size()) + 2;
    // JPEG lengths go high byte first, here 0x00 then 0x22, although the TIFF data inside is
    // little-endian.
    segment.append(static_cast<char>(length >> 8)).append(static_cast<char>(length & 0xff)).append(exif);
    jpeg.insert(2, segment); // right after the start-of-image marker
    std::ofstream(path, std::ios::binary).write(jpeg.constData(), jpeg.size());
}

void writePNG(const std::filesystem::path& path) {
    QImage image(120, 90, QImage::Format_ARGB32);
    image.fill(QColor(40, 90, 220));
    // The explicit format makes this a PNG whatever the file's extension.
    image.save(QString::fromStdString(path.string()), "PNG");
}

// Returns standard output only after a clean exit with code 0. Success without output is an empty
// string, distinct from nullopt. It blocks without polling any session.
std::optional<QString> runToEnd(const QString& program, const QStringList& arguments, int limitMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished(5'000);
        return std::nullopt;
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

PointerDriver::PointerDriver(const QStringList& run, const QString& script, const QString& workdir)
    : fifo_(workdir + QStringLiteral("/pointer.fifo")) {
    ::mkfifo(fifo_.toLocal8Bit().constData(), 0600);
    // The FIFO is made before the driver starts because its path is passed as an argument. The run
    // list needs at least one word: the first is the program, and the rest go before the Python
    // command.
    pointer_ = std::make_unique<Program>(run.value(0),
                                         run.mid(1) + QStringList{QStringLiteral("/usr/bin/python3"), script, fifo_},
                                         QProcessEnvironment::systemEnvironment());
}

// Sends one batch and returns true once the driver has answered every command with a line starting
// "ok ".
bool PointerDriver::move(const QStringList& commands) {
    const auto played = [&] {
        return std::count_if(pointer_->lines().begin(), pointer_->lines().end(),
                             [](const QString& line) { return line.startsWith(QLatin1String("ok ")); });
    };
    // Program keeps all earlier lines, so only the increase counts: with 5 answers before and 3
    // commands, the batch is done at 8.
    const auto before = played();
    QElapsedTimer clock;
    clock.start();
    int fd = -1;
    // The driver opens the FIFO anew for every batch: wait (bounded) for it to be reading.
    while ((fd = ::open(fifo_.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK)) < 0) {
        // A non-blocking open for writing fails while nobody is reading the FIFO, hence the retry.
        // Polling in between also collects the driver's output.
        if (clock.elapsed() > 60'000 || !pointer_->isRunning()) {
            return false;
        }
        pointer_->poll(20);
    }
    // Every command ends in a newline, including the last.
    const QByteArray text = commands.join(QLatin1Char('\n')).toUtf8() + '\n';
    // A partial write counts as failure, since the driver would then answer fewer commands than
    // the loop below expects.
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    if (!written) {
        return false;
    }
    while (played() - before < commands.size()) {
        // The clock is not restarted, so 120 seconds covers the whole call, including the wait for
        // the FIFO.
        if (clock.elapsed() > 120'000 || !pointer_->isRunning()) {
            return false;
        }
        pointer_->poll(20);
    }
    return true;
}

} // namespace quillory::island::e2e

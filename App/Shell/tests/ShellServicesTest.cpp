// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyValueStore.h"
#include "AppStateFixture.h"
#include "PreferencesRecovery.h"
#include "PreferencesStore.h"
#include "ForkedChild.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"
#include "TriggerPause.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QIODevice>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

namespace quillory::shell {
namespace {

using namespace std::chrono_literals;

// Checks the services around the application's start and end: keeping unreadable preferences,
// ending a pause of the triggers on time, handing a launch over to the running instance, and
// turning signals into a quit. Pause logic runs against a clock and an alarm that the test moves
// by hand, while the alarm, socket and signal tests use the real ones. Those depend on this
// thread's event loop, so they wait through waitFor, which keeps processing events; a peer that
// blocks for an answer is put on another thread or in another process. Files and sockets live in a
// temporary folder for each test.
const Date kNow = std::chrono::system_clock::from_time_t(1'800'000'000);

// Reads the whole file unconverted. A file that cannot be opened gives an empty string, so
// comparing with non-empty text also proves that the file exists.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Processes events until `done` holds or a generous bound passes.
bool waitFor(const std::function<bool()>& done, int boundMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before any event is processed, so one that already holds returns at
    // once, and one that comes true in the last round is still seen before the bound is checked.
    while (!done()) {
        if (timer.elapsed() > boundMs) {
            return false;
        }
        // The 20 ms limit the time spent on pending events; with nothing pending the call returns
        // at once, so the loop polls without sleeping. Conditions should therefore be cheap and
        // free of side effects.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

TEST(PreferencesRecoveryTest, UnreadableRecordIsKeptBesideTheDefaults) {
    test::TestFolder folder;
    auto store = std::make_shared<FileKeyValueStore>(folder.path());
    // JSON cut off in the middle of a value, as an interrupted write would leave it.
    const std::string garbage = "{\"triggerZones\": [tru";
    {
        std::ofstream out(folder.path() / "preferences.v1.json", std::ios::binary);
        out << garbage;
    }
    const auto copyKey = keepUnreadablePreferences(*store, PreferencesStore::kDefaultKey, kNow);
    ASSERT_TRUE(copyKey);
    // The copy's key carries the given time in UTC down to the second, which is why the test
    // passes the fixed kNow and not the real clock.
    EXPECT_EQ(*copyKey, "preferences.v1.unreadable-20270115T080000Z");
    EXPECT_EQ(readFile(folder.path() / (*copyKey + ".json")), garbage);

    // The application then starts with the defaults, and its first save leaves the copy alone.
    PreferencesStore preferences(store, PreferencesStore::kDefaultKey);
    QuilloryPreferences loaded = preferences.load();
    EXPECT_EQ(loaded, QuilloryPreferences{});
    // Flipping a value makes the saved record differ from the defaults, so the load that follows
    // must have read it from the store.
    loaded.soundEffectsEnabled = !loaded.soundEffectsEnabled;
    preferences.save(loaded);
    EXPECT_EQ(preferences.load(), loaded);
    EXPECT_EQ(readFile(folder.path() / (*copyKey + ".json")), garbage);
}

TEST(PreferencesRecoveryTest, ReadableOrMissingRecordIsLeftAlone) {
    test::TestFolder folder;
    auto store = std::make_shared<FileKeyValueStore>(folder.path());
    // With no record at all there is nothing to keep; a missing record must not be taken for an
    // unreadable one.
    EXPECT_FALSE(keepUnreadablePreferences(*store, PreferencesStore::kDefaultKey, kNow));
    QuilloryPreferences preferences;
    preferences.globalHotkeyEnabled = false;
    PreferencesStore(store, PreferencesStore::kDefaultKey).save(preferences);
    EXPECT_FALSE(keepUnreadablePreferences(*store, PreferencesStore::kDefaultKey, kNow));
    // The single entry is the record saved above, so neither call left a copy behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// An alarm that fires when the test says so.
class ManualAlarm final : public WallClockAlarm {
public:
    // Holds one alarm at a time: arming again replaces both the date and the callback.
    void arm(Date when, std::function<void()> fired) override {
        armedAt = when;
        fired_ = std::move(fired);
    }
    void disarm() override {
        armedAt.reset();
        fired_ = nullptr;
    }
    // Plays the moment the alarm goes off, whatever the date in armedAt. After disarm the callback
    // is empty and nothing is called.
    void fire() {
        // Callback and date are cleared before the call because the callback may arm the alarm
        // again. Clearing them afterwards would wipe out the new alarm, and calling through the
        // member would let arm replace the function while it runs.
        auto fired = std::move(fired_);
        armedAt.reset();
        if (fired) {
            fired();
        }
    }
    // Empty while nothing is armed, so tests can tell disarmed or fired from armed for a certain
    // date.
    std::optional<Date> armedAt;

private:
    std::function<void()> fired_;
};

class TriggerPauseTest : public test::AppStateFixture {
protected:
    // The watcher's clock lambda reads this member each time it is called, so assigning to it
    // moves the time for a watcher that already exists.
    Date now = kNow;
};

TEST_F(TriggerPauseTest, PauseEndsWhenTheHourIsOver) {
    auto alarm = std::make_unique<ManualAlarm>();
    // Taken before ownership moves into the watcher; the reference is good only as long as the
    // watcher keeps the alarm.
    ManualAlarm& manual = *alarm;
    PauseExpiryWatcher watcher(*appState, std::move(alarm), [this] { return now; });
    EXPECT_FALSE(manual.armedAt);

    setTriggersPaused(*appState, true, now);
    ASSERT_EQ(appState->preferences().triggersPausedUntil, now + 3600s);
    // No events are processed in between, so the watcher has to arm the alarm within the call that
    // changes the preferences.
    ASSERT_EQ(manual.armedAt, now + 3600s);
    EXPECT_TRUE(appState->preferences().triggersArePaused(now + 3599s));

    // The computer slept through the hour: the alarm reports on waking, and the pause ends with one change
    // of the preferences, which is what tells the island to bring its hot zones back.
    int changes = 0;
    // Connected after the pause was set, so the count holds only the changes made by ending it.
    QObject::connect(appState.get(), &AppState::preferencesChanged, [&] { ++changes; });
    now += 5h;
    manual.fire();
    EXPECT_FALSE(appState->preferences().triggersPausedUntil);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(manual.armedAt);
}

TEST_F(TriggerPauseTest, ResumingOrPausingAgainMovesTheAlarm) {
    auto alarm = std::make_unique<ManualAlarm>();
    ManualAlarm& manual = *alarm;
    PauseExpiryWatcher watcher(*appState, std::move(alarm), [this] { return now; });
    setTriggersPaused(*appState, true, now);
    setTriggersPaused(*appState, false, now);
    EXPECT_FALSE(manual.armedAt);

    setTriggersPaused(*appState, true, now);
    // The clock was set back after the alarm was armed: firing early changes nothing and waits again.
    now -= 10min;
    // The clock now reads ten minutes before kNow, so 70 minutes of the pause remain. Firing
    // empties armedAt, which means the date found there afterwards comes from a new arm call.
    manual.fire();
    EXPECT_EQ(appState->preferences().triggersPausedUntil, kNow + 3600s);
    EXPECT_EQ(manual.armedAt, kNow + 3600s);
}

TEST_F(TriggerPauseTest, PauseThatRanOutWhileNotRunningEndsAtStart) {
    preferences->stored.triggersPausedUntil = std::chrono::system_clock::now() - 1s;
    // The stored pause has to be in place first: the state is built again so that it starts out
    // with a pause that ended a second ago.
    makeAppState();
    PauseExpiryWatcher watcher(*appState, makeWallClockAlarm(),
                               [] { return std::chrono::system_clock::now(); });
    // Only the final state counts here, so the pause may end in the watcher's constructor or later
    // from the event loop.
    EXPECT_TRUE(waitFor([&] { return !appState->preferences().triggersPausedUntil; }));
}

TEST(WallClockAlarmTest, FiresAtTheDateOnTheRealClock) {
    auto alarm = makeWallClockAlarm();
    bool fired = false;
    alarm->arm(std::chrono::system_clock::now() + 50ms, [&] { fired = true; });
    EXPECT_TRUE(waitFor([&] { return fired; }));

    bool firedAfterDisarm = false;
    alarm->arm(std::chrono::system_clock::now() + 30ms, [&] { firedAfterDisarm = true; });
    // Disarmed before any event is processed, so the callback has had no chance to run yet.
    alarm->disarm();
    // The condition never holds, so this simply runs the event loop for 200 ms, well past the 30
    // ms at which the alarm was due.
    waitFor([] { return false; }, 200);
    EXPECT_FALSE(firedAfterDisarm);
}

TEST(SingleInstanceTest, ArgumentsBecomeAbsoluteFiles) {
    struct Case {
        QStringList arguments;
        InstanceRequest::Kind kind;
        std::vector<std::filesystem::path> files;
    };
    // Relative names are resolved against the given folder and the dots are folded away:
    // ../b/c.pdf from /srv/media/shots becomes /srv/media/b/c.pdf. File URLs are percent-decoded,
    // while web addresses and unknown options are dropped; if no file remains, the request is a
    // plain reopen.
    const std::vector<Case> cases = {
        {{}, InstanceRequest::Kind::reopen, {}},
        {{"photo.png", "../b/c.pdf"},
         InstanceRequest::Kind::open,
         {"/srv/media/shots/photo.png", "/srv/media/b/c.pdf"}},
        {{"file:///tmp/a%20b.png", "https://example.org/x.png", "--verbose"},
         InstanceRequest::Kind::open,
         {"/tmp/a b.png"}},
        {{"https://example.org/x.png"}, InstanceRequest::Kind::reopen, {}},
        {{"--show-island"}, InstanceRequest::Kind::showIsland, {}},
        // Files show the island anyway, with them on its shelf.
        {{"--show-island", "photo.png"}, InstanceRequest::Kind::open, {"/srv/media/shots/photo.png"}},
    };
    for (const Case& c : cases) {
        const InstanceRequest request = requestFromArguments(c.arguments, QStringLiteral("/srv/media/shots"));
        EXPECT_EQ(request.kind, c.kind) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(request.files, c.files) << c.arguments.join(' ').toStdString();
    }
}

TEST(SingleInstanceTest, MessagesRoundTripAndMalformedOnesReadAsNothing) {
    const InstanceRequest request{InstanceRequest::Kind::open, {"/tmp/ä b.png", "/tmp/c"}};
    const QByteArray message = encodeRequest(request);
    EXPECT_EQ(decodeRequest(message), request);
    // The length in front must match exactly: a message one byte short is as invalid as one with a
    // byte too many.
    EXPECT_FALSE(decodeRequest(message.left(message.size() - 1)));
    EXPECT_FALSE(decodeRequest(message + "x"));
    // A length of zero with nothing after it. The size is passed because the literal consists of
    // zero bytes and would otherwise read as empty.
    EXPECT_FALSE(decodeRequest(QByteArray("\0\0\0\0", 4)));
    QByteArray otherMagic = message;
    // Bytes 0 to 3 are the length and 4 to 7 the magic, so this spoils the magic and leaves the
    // length right.
    otherMagic[5] = 'Z';
    EXPECT_FALSE(decodeRequest(otherMagic));
    // A relative path from another process is not taken.
    EXPECT_FALSE(decodeRequest(encodeRequest({InstanceRequest::Kind::open, {"relative.png"}})));
    const InstanceRequest showIsland{InstanceRequest::Kind::showIsland, {}};
    EXPECT_EQ(decodeRequest(encodeRequest(showIsland)), showIsland);
    QByteArray unknownKind = encodeRequest(showIsland);
    unknownKind[12] = 5; // the kind byte, after the length, the magic and the version
    EXPECT_FALSE(decodeRequest(unknownKind));
}

// Counts and lengths claim far more than the message holds: each is refused before anything is reserved
// for it (under the sanitizer a reservation of that size would end the test).
TEST(SingleInstanceTest, CountsAndLengthsBeyondTheMessageReadAsNothing) {
    // Builds a framed message by hand, so that count and length can contradict the content, which
    // encodeRequest has no way to express. Without firstLength the message ends after the count.
    const auto message = [](quint32 count, std::optional<quint32> firstLength) {
        QByteArray body;
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << quint32(0x514c5259) << quint32(1) << quint8(1) << count;
        if (firstLength) {
            out << *firstLength;
            // The path "/a" as big-endian UTF-16, four bytes in all. It is written raw because the
            // length in front is the value under test.
            out.writeRawData("\0/\0a", 4);
        }
        QByteArray framed;
        QDataStream frame(&framed, QIODevice::WriteOnly);
        // The length does not count itself: with one path the body has 4 + 4 + 1 + 4 + 4 + 4 = 21
        // bytes. It is always right here, so a refusal has to come from the fields inside.
        frame << quint32(body.size());
        return framed + body;
    };
    EXPECT_FALSE(decodeRequest(message(0xFFFFFFFFu, std::nullopt)));
    EXPECT_FALSE(decodeRequest(message(0x10000000u, 4)));
    EXPECT_FALSE(decodeRequest(message(1, 0x7FFFFFFEu)));
    // QDataStream writes this length for a null QString, so it needs refusing as well as the
    // merely oversized one.
    EXPECT_FALSE(decodeRequest(message(1, 0xFFFFFFFFu)));
    // An odd byte count cannot hold whole UTF-16 units.
    EXPECT_FALSE(decodeRequest(message(1, 3)));
    // The counterpart with honest numbers: it shows that the helper builds valid messages and that
    // the refusals above are due to the count or length alone.
    const std::optional<InstanceRequest> fitting = decodeRequest(message(1, 4));
    ASSERT_TRUE(fitting);
    EXPECT_EQ(fitting->files, std::vector<std::filesystem::path>{"/a"});
}

TEST(SingleInstanceTest, EverySpellingOfOneDisplayFindsTheSameInstance) {
    // The screen number after the dot, the unix prefix and leading zeros are dropped, since they
    // name the same display. Any other host is kept, and text that is not a display comes back
    // unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {":0", ":0"},
        {":0.0", ":0"},
        {"unix:0", ":0"},
        {"unix:0.1", ":0"},
        {":00", ":0"},
        {":1", ":1"},
        {"localhost:10.0", "localhost:10"},
        {"example.org:0", "example.org:0"},
        {"", ""},
        {"not a display", "not a display"},
    };
    for (const auto& [display, normal] : cases) {
        EXPECT_EQ(normalizedDisplay(QString::fromLatin1(display)), QString::fromLatin1(normal)) << display;
    }
    // qgetenv returns an empty array both for an unset and for an empty variable, so this is asked
    // separately to restore the right one of the two.
    const bool wasSet = qEnvironmentVariableIsSet("DISPLAY");
    const QByteArray saved = qgetenv("DISPLAY");
    std::vector<QString> paths;
    for (const char* display : {":0", ":0.0", "unix:0"}) {
        qputenv("DISPLAY", display);
        paths.push_back(SingleInstance::defaultSocketPath());
    }
    if (wasSet) {
        qputenv("DISPLAY", saved);
    } else {
        qunsetenv("DISPLAY");
    }
    EXPECT_EQ(paths[0], paths[1]);
    EXPECT_EQ(paths[0], paths[2]);
}

TEST(SingleInstanceTest, SecondLaunchHandsItsFilesToTheFirst) {
    test::TestFolder folder;
    const QString socket = QString::fromStdString((folder.path() / "instance").string());
    SingleInstance first(socket);
    ASSERT_EQ(first.claim({}), SingleInstance::Role::primary);
    std::vector<InstanceRequest> received;
    QObject::connect(
        &first, &SingleInstance::requestReceived,
        [&](const InstanceRequest& request, const std::function<void()>&) { received.push_back(request); });

    const InstanceRequest files{InstanceRequest::Kind::open, {"/tmp/one.png", "/tmp/two.pdf"}};
    // The first instance is served by this thread's event loop. The second launch needs a thread
    // of its own, so that waitFor can go on processing events while claim waits for its reply.
    auto second = std::async(std::launch::async, [&] {
        SingleInstance launch(socket);
        return launch.claim(files);
    });
    ASSERT_TRUE(waitFor([&] { return second.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(second.get(), SingleInstance::Role::handedOver);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], files);
}

// What a key bound in the desktop's own settings runs (sway: bindsym ... exec quillory --show-island): the
// program hands the request to the running instance and ends at once.
TEST(SingleInstanceTest, TheShowIslandCommandIsHandedToTheRunningInstance) {
    test::TestFolder folder;
    std::filesystem::create_directories(folder.path() / "runtime");
    // The XDG rules require the runtime folder to belong to the user alone, with mode 0700.
    std::filesystem::permissions(folder.path() / "runtime", std::filesystem::perms::owner_all);
    const QString runtime = QString::fromStdString((folder.path() / "runtime").string());
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedDisplay = qgetenv("DISPLAY");
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    qputenv("DISPLAY", ":97");
    // Computed under the same two variables that the child process gets below, so both sides
    // arrive at the same path. The test's own environment is put back right after.
    const QString socket = SingleInstance::defaultSocketPath();
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    qputenv("DISPLAY", savedDisplay);
    ASSERT_TRUE(socket.startsWith(runtime)) << socket.toStdString();

    SingleInstance running(socket);
    ASSERT_EQ(running.claim({}), SingleInstance::Role::primary);
    std::vector<InstanceRequest> received;
    QObject::connect(
        &running, &SingleInstance::requestReceived,
        [&](const InstanceRequest& request, const std::function<void()>&) { received.push_back(request); });

    QProcess command;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
    // The offscreen platform needs no display server, so the display number only serves to form
    // the socket path.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(folder.path().string()));
    command.setProcessEnvironment(environment);
    command.start(QStringLiteral(QUILLORY_PROGRAM), {QStringLiteral("--show-island")});
    // Waiting through the event loop and not with waitForFinished matters: the running instance
    // lives in this thread and could not take the request while it is blocked.
    ASSERT_TRUE(waitFor([&] { return command.state() == QProcess::NotRunning; }, 120'000))
        << "the command did not end";
    EXPECT_EQ(command.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(command.exitCode(), 0);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], (InstanceRequest{InstanceRequest::Kind::showIsland, {}}));
}

// Where the runtime folder is a shared one, another user may listen at the agreed path first: the launch
// hands it nothing (and starts its own instance).
TEST(SingleInstanceTest, AnotherUsersSocketAtThePathIsHandedNothing) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to listen as another user";
    }
    test::TestFolder folder;
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all); // a shared folder, as /tmp
    const std::string path = (folder.path() / "instance").string();
    // Started first because runInChild comes back only with the child's finished report, and the
    // child in turn waits for this launch to connect.
    auto launch = std::async(std::launch::async, [&] {
        // Bounded: the other user's socket appears once its child listens.
        for (int waited = 0; waited < 600 && !std::filesystem::exists(path); ++waited) {
            std::this_thread::sleep_for(100ms);
        }
        return SingleInstance::sendAndWait(QString::fromStdString(path),
                                           {InstanceRequest::Kind::open, {"/home/me/secret.pdf"}}, 10000);
    });
    const test::ChildReport other = test::runInChild([&](const test::ChildChannel& channel) {
        // The group is changed first; once the user is no longer root, setgid would be refused.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            channel.put("error", "setuid");
            return;
        }
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // One byte less than the field is copied into a zeroed structure, so the path stays
        // terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 1) != 0) {
            channel.put("error", "listen");
            return;
        }
        pollfd ready{listener, POLLIN, 0};
        if (::poll(&ready, 1, 60'000) != 1) {
            channel.put("error", "nobody connected");
            return;
        }
        const int connection = ::accept(listener, nullptr, nullptr);
        // Whatever the launch writes before it hangs up.
        std::string got;
        char buffer[4096];
        for (;;) {
            pollfd readable{connection, POLLIN, 0};
            if (::poll(&readable, 1, 30'000) != 1) {
                break;
            }
            const ssize_t n = ::read(connection, buffer, sizeof buffer);
            // Zero means that the launch has hung up, a negative value that reading failed; either
            // way the bytes collected so far are the result.
            if (n <= 0) {
                break;
            }
            got.append(buffer, std::size_t(n));
        }
        channel.put("received", long(got.size()));
    });
    ASSERT_TRUE(other.endedCleanly()) << other.ending();
    // This is what value returns for a key the child never put, so none of its early exits was
    // taken and the byte count below is meaningful.
    ASSERT_EQ(other.value("error"), "(not reported)");
    // The connection was accepted and closed without a single byte, so the owner of the socket was
    // checked before the request was written.
    EXPECT_EQ(other.value("received"), "0");
    EXPECT_FALSE(launch.get());
}

TEST(SingleInstanceTest, LeftoverSocketOfAnEndedInstanceIsReplaced) {
    test::TestFolder folder;
    const QString socket = QString::fromStdString((folder.path() / "instance").string());
    { std::ofstream stale(socket.toStdString()); }
    // A plain file stands at the path: bind would fail on it as on an abandoned socket, and nobody
    // answers there. The claim has to clear it away before it can listen.
    SingleInstance instance(socket);
    EXPECT_EQ(instance.claim({}), SingleInstance::Role::primary);
    EXPECT_TRUE(instance.isListening());
}

TEST(SingleInstanceTest, PingIsAnsweredOnlyOnceStartUpHasFinished) {
    test::TestFolder folder;
    const QString socket = QString::fromStdString((folder.path() / "instance").string());
    SingleInstance first(socket);
    ASSERT_TRUE(first.listen());
    LaunchRequests requests;
    QObject::connect(&first, &SingleInstance::requestReceived,
                     [&](const InstanceRequest& request, const std::function<void()>& answer) {
                         requests.deliver(request, answer);
                     });
    auto ping = std::async(std::launch::async, [&] {
        return SingleInstance::sendAndWait(socket, {InstanceRequest::Kind::ping, {}}, 10000);
    });
    auto open = std::async(std::launch::async, [&] {
        return SingleInstance::sendAndWait(socket, {InstanceRequest::Kind::open, {"/tmp/a.png"}}, 10000);
    });
    // The open request is taken at once; it waits with the ping for the island.
    ASSERT_TRUE(waitFor(
        [&] { return open.wait_for(0s) == std::future_status::ready && requests.waitingCount() == 2; }));
    EXPECT_TRUE(open.get());
    // The ping is queued too, but its sender must still be waiting, as an answer would claim that
    // start-up is over.
    EXPECT_EQ(ping.wait_for(0s), std::future_status::timeout);

    std::vector<InstanceRequest::Kind> handled;
    // Hands over everything queued so far and releases the ping's answer. The two senders race on
    // their threads, so the test checks the number of handled requests and not their order.
    requests.becomeReady([&](const InstanceRequest& request) { handled.push_back(request.kind); });
    ASSERT_TRUE(waitFor([&] { return ping.wait_for(0s) == std::future_status::ready; }));
    EXPECT_TRUE(ping.get());
    EXPECT_EQ(handled.size(), 2u);
    EXPECT_EQ(requests.waitingCount(), 0u);
}

// SIGTERM and SIGINT reach the event loop as a quit, each one; once the handler is gone, the default action
// is back.
TEST(TerminationSignalsTest, EachSignalQuitsThroughTheEventLoop) {
    int quits = 0;
    {
        const TerminationSignals handlers([&] { ++quits; });
        ASSERT_EQ(std::raise(SIGTERM), 0);
        // raise returns only after the handler has run in this thread, so a count still at zero
        // proves that the callback was put off to the event loop.
        EXPECT_EQ(quits, 0) << "nothing runs inside the signal handler";
        ASSERT_TRUE(waitFor([&] { return quits == 1; }));
        ASSERT_EQ(std::raise(SIGINT), 0);
        ASSERT_TRUE(waitFor([&] { return quits == 2; }));
    }
    struct sigaction current {};
    // With a null new action the call only reports the current one, here after the end of the
    // block has destroyed the handlers.
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

} // namespace
} // namespace quillory::shell

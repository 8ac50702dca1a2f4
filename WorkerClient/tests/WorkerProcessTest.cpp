// SPDX-License-Identifier: GPL-3.0-or-later
// The real worker program, started as the application starts it: it serves the engines and the pictures,
// writes only where the application lets it, finds no way out when a decoder in it is taken over (nor a
// terminal, when the application was started from one), loses
// only the file that crashes it or hangs at its first open and none for kills from outside, ends itself once
// idle for its limit (the next call starts a new one), and refuses to run without its socket.
#include "EngineWorkerClient.h"

#include "BoundedWait.h"
#include "LoadableModule.h"
#include "TestFolder.h"
#include "WorkFolder.h"
#include "WorkerEngines.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

using namespace quillory;
using namespace quillory::test;

namespace {

// An 8 x 8 RGB picture.
const std::string kPicture("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x08"
                           "\x00\x00\x00\x08\x08\x02\x00"
                           "\x00\x00\x4b\x6d\x29\xdc\x00\x00\x00\x6a\x49\x44\x41\x54\x78\xda\x15\x8c\x41\x11"
                           "\x00\x41\x0c\xc2\xaa\xa4\x4a"
                           "\x50\x12\x25\x55\x82\x12\x94\xa0\xe8\xf6\x78\x92\x4c\x66\x86\x1d\x34\x30\xdc\xe0"
                           "\x21\x43\x87\x99\x65\x17\x2d"
                           "\x2c\xb7\x78\xc9\xd2\x7d\x40\xac\x90\x40\x9c\xb0\x88\xa8\x1e\xf8\xd5\x77\xfe\x3b"
                           "\x30\x04\xfa\xc2\x73\xec\xa1"
                           "\xfb\xef\x3b\x7c\xe4\xe8\x3d\x60\xd6\xc8\xbf\x7c\xc6\x26\xa6\x7e\x20\x6c\x50\xfe"
                           "\xc4\x05\x87\x84\xe6\x81\xb2"
                           "\x45\xfd\xc3\x57\x5c\x52\x5a\x3e\x03\x7f\x4b\x01\x1b\x02\x6a\x45\x00\x00\x00\x00"
                           "\x49\x45\x4e\x44\xae\x42\x60"
                           "\x82",
                           163);

Outcome<ProcessedArtifact> strip(EngineWorkerClient& client, const std::filesystem::path& input,
                                 const std::filesystem::path& outputDirectory) {
    return boundedOutcome<ProcessedArtifact>([&](Completion<ProcessedArtifact> done) {
        client.call(EngineOperations::compress,
                    std::tuple(input, CompressionPreset::imageStripExifOnly, outputDirectory),
                    CallFacts{input.filename().string(), {input}, outputDirectory}, {}, {}, std::move(done));
    });
}

// Sets environment variables for the length of a scope, and puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<std::string, std::string>> values) {
        for (const auto& [name, value] : values) {
            const char* previous = std::getenv(name.c_str());
            kept_.emplace_back(name,
                               previous != nullptr ? std::optional<std::string>(previous) : std::nullopt);
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : kept_) {
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};

int landlockABI() {
    return static_cast<int>(::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U));
}

// Runs the worker's probe on one picture, with its temporary folder in `folder`/tmp, and returns its report
// (NAME=value per line).
std::map<std::string, std::string>
probeWorker(const TestFolder& folder,
            std::initializer_list<std::pair<std::string, std::string>> environmentToo = {}) {
    const auto picture = folder.write("inputs/photo.png", kPicture);
    std::filesystem::create_directories(folder / "tmp");
    {
        const ScopedEnvironment environment{{"QUILLORY_WORKER_TEST_FAULT", "probe:photo.png"},
                                            {"TMPDIR", (folder / "tmp").string()}};
        const ScopedEnvironment more(environmentToo);
        EngineWorkerClient client(EngineWorkerClient::standard(folder / "staging"));
        const auto stripped = strip(client, picture, folder / "staging" / "session");
        EXPECT_TRUE(succeeded(stripped)) << std::get<Failure>(stripped).description;
    }
    std::map<std::string, std::string> report;
    std::istringstream lines(test::readFile(folder / "tmp" / "quillory-sandbox-probe.txt"));
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        report[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return report;
}

template <class T> Outcome<T> outcomeOf(const std::function<void(Completion<T>)>& start) {
    return boundedOutcome<T>(start);
}

} // namespace

TEST(WorkerProcess, ServesPicturesOfFilesTheirDataAndDroppedPictures) {
    const TestFolder folder;
    const auto picture = folder.write("photo.png", kPicture);
    const auto pictures =
        makeWorkerPictures(std::make_shared<EngineWorkerClient>(EngineWorkerClient::standard(folder.path())));

    const auto thumbnail = outcomeOf<RasterPicture>(
        [&](Completion<RasterPicture> done) { pictures->picture(picture, 4, {}, std::move(done)); });
    ASSERT_TRUE(succeeded(thumbnail)) << std::get<Failure>(thumbnail).description;
    EXPECT_EQ(std::get<RasterPicture>(thumbnail).width, 4);
    EXPECT_EQ(std::get<RasterPicture>(thumbnail).rgba.size(), 4u * 4 * 4);

    const auto data = outcomeOf<PictureTransferData>([&](Completion<PictureTransferData> done) {
        pictures->transferData(picture, PictureTransferForms{true, true}, {}, std::move(done));
    });
    ASSERT_TRUE(succeeded(data));
    EXPECT_EQ(std::string(std::get<PictureTransferData>(data).png.begin(),
                          std::get<PictureTransferData>(data).png.end()),
              kPicture)
        << "a PNG file's own bytes";
    EXPECT_FALSE(std::get<PictureTransferData>(data).tiff.empty());

    const std::vector<std::uint8_t> bytes(kPicture.begin(), kPicture.end());
    const auto saved = outcomeOf<std::filesystem::path>([&](Completion<std::filesystem::path> done) {
        pictures->saveDroppedPicture(DroppedPicture{DroppedPictureType::png, bytes, 0, 0}, folder / "drops",
                                     "Dropped", {}, std::move(done));
    });
    ASSERT_TRUE(succeeded(saved)) << std::get<Failure>(saved).description;
    EXPECT_EQ(std::get<std::filesystem::path>(saved), folder / "drops" / "Dropped.png");

    // Read only as a PNG, JPEG or TIFF: text sent as a JPEG is not a picture.
    const std::string text = "not a picture at all";
    const auto refused = outcomeOf<std::filesystem::path>([&](Completion<std::filesystem::path> done) {
        pictures->saveDroppedPicture(
            DroppedPicture{DroppedPictureType::jpeg, std::vector<std::uint8_t>(text.begin(), text.end()), 0, 0},
            folder / "drops", "Dropped", {}, std::move(done));
    });
    ASSERT_FALSE(succeeded(refused));
    ASSERT_TRUE(std::get<Failure>(refused).error.has_value());
    EXPECT_EQ(std::get<Failure>(refused).error->errorCase(), QuilloryError::Case::imageDecodingFailed);
}

TEST(WorkerProcess, WritesOnlyInsideStagingAndTheTemporaryFolder) {
    if (::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U) < 1) {
        GTEST_SKIP() << "the kernel offers no Landlock";
    }
    const TestFolder folder;
    const auto picture = folder.write("photo.png", kPicture);
    std::filesystem::create_directories(folder / "tmp");
    // The worker's temporary folder is one of the test's, so the test folder itself is outside everything
    // the worker may write to.
    const char* previous = std::getenv("TMPDIR");
    const std::string kept = previous != nullptr ? previous : "";
    ::setenv("TMPDIR", (folder / "tmp").c_str(), 1);
    EngineWorkerClient client(EngineWorkerClient::standard(folder / "staging"));
    const auto inside = strip(client, picture, folder / "staging" / "session");
    const auto outside = strip(client, picture, folder / "elsewhere");
    previous != nullptr ? ::setenv("TMPDIR", kept.c_str(), 1) : ::unsetenv("TMPDIR");

    ASSERT_TRUE(succeeded(inside)) << std::get<Failure>(inside).description;
    ASSERT_FALSE(succeeded(outside));
    ASSERT_TRUE(std::get<Failure>(outside).error.has_value());
    const QuilloryError& error = *std::get<Failure>(outside).error;
    EXPECT_EQ(error.errorCase(), QuilloryError::Case::outputWriteFailed) << error.what();
    EXPECT_EQ(error.posixCode(), EACCES) << error.what();
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere")) << "not even the folder was made";
}

// What a decoder taken over by a hostile file would try, from inside the worker once it has locked itself
// down (its test probe, see the worker program): every way out is refused, the ways the application's
// environment names are gone, and no descriptor of the application's came along.
TEST(WorkerProcess, AHijackedDecoderFindsNoWayOut) {
    const TestFolder folder;
    const auto secret = folder.write("private/secret.txt", "key");
    // Held open without close-on-exec, as a careless library of the application might.
    const FileDescriptor inherited(::open(secret.c_str(), O_RDONLY));
    ASSERT_TRUE(inherited);
    std::map<std::string, std::string> report =
        probeWorker(folder, {{"QUILLORY_WORKER_TEST_SECRET", secret.string()},
                             {"DISPLAY", ":99"},
                             {"WAYLAND_DISPLAY", "wayland-9"},
                             {"XAUTHORITY", (folder / "Xauthority").string()},
                             {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"},
                             {"SSH_AUTH_SOCK", "/nonexistent/agent"},
                             {"XDG_RUNTIME_DIR", "/nonexistent/runtime"}});
    ASSERT_FALSE(report.empty()) << "the probe did not run";
    const std::string refused = std::to_string(EACCES);
    EXPECT_EQ(report["unixSocket"], refused) << "a local socket (the display, the session bus)";
    EXPECT_EQ(report["inetSocket"], refused);
    EXPECT_EQ(report["socketPair"], refused);
    EXPECT_EQ(report["ioUring"], refused);
    EXPECT_EQ(report["environment"], "");
    EXPECT_EQ(report["descriptors"].find(secret.string()), std::string::npos) << report["descriptors"];
    if (landlockABI() >= 1) {
        EXPECT_EQ(report["secret"], refused) << "a file outside the input's folder";
        // The application's /proc entries, whoever the application runs as.
        EXPECT_EQ(report["parent.environ"], refused) << "the application's environment";
        EXPECT_EQ(report["parent.maps"], refused) << "the application's memory map";
    }
    if (landlockABI() >= 6) {
        EXPECT_EQ(report["signalParent"], std::to_string(EPERM)) << "a signal to the application";
    }
}

// The worker reads its inputs from files the application opened, never by name: no file beside the input is
// readable to it, whether in the input's folder or, with a home reached through a symbolic link and the photo
// directly in it, in the home's private folders.
TEST(WorkerProcess, ReadsNothingBesideItsInputs) {
    if (landlockABI() < 1) {
        GTEST_SKIP() << "the kernel offers no Landlock";
    }
    struct Case {
        const char* what;
        const char* photo;  // where the photo lies, in the test's folder
        const char* secret; // a private file
        const char* home;   // $HOME: a symbolic link to "realhome"
    };
    const Case cases[] = {
        {"a file beside the photo", "inputs/photo.png", "inputs/secret.txt", "home"},
        {"the home's keys, the photo directly in a symlinked home", "home/photo.png", "home/.ssh/id_key",
         "home"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TestFolder folder;
        std::filesystem::create_directories(folder / "realhome");
        std::filesystem::create_directory_symlink(folder / "realhome", folder / c.home);
        const auto picture = folder.write(c.photo, kPicture);
        const auto secret = folder.write(c.secret, "key");
        std::filesystem::create_directories(folder / "tmp");
        {
            const ScopedEnvironment environment{{"QUILLORY_WORKER_TEST_FAULT", "probe:photo.png"},
                                                {"QUILLORY_WORKER_TEST_SECRET", secret.string()},
                                                {"HOME", (folder / c.home).string()},
                                                {"TMPDIR", (folder / "tmp").string()}};
            EngineWorkerClient client(EngineWorkerClient::standard(folder / "staging"));
            const auto stripped = strip(client, picture, folder / "staging" / "session");
            ASSERT_TRUE(succeeded(stripped)) << std::get<Failure>(stripped).description;
            EXPECT_EQ(std::get<ProcessedArtifact>(stripped).sourceURL, picture);
        }
        const std::string report = test::readFile(folder / "tmp" / "quillory-sandbox-probe.txt");
        EXPECT_NE(report.find("secret=" + std::to_string(EACCES) + "\n"), std::string::npos) << report;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "staging")) {
            EXPECT_FALSE(WorkFolder::isWorkFolderName(entry.path().filename().string()))
                << "the copy of the input outlived its call: " << entry.path();
        }
    }
}

// Sends a compress call for each photo at once, as a drop does; the outcomes, in the same order.
std::vector<Outcome<ProcessedArtifact>> stripAll(EngineWorkerClient& client,
                                                 const std::vector<std::filesystem::path>& photos,
                                                 const std::filesystem::path& outputDirectory) {
    std::vector<std::future<Outcome<ProcessedArtifact>>> futures;
    for (const auto& photo : photos) {
        auto promise = std::make_shared<std::promise<Outcome<ProcessedArtifact>>>();
        futures.push_back(promise->get_future());
        client.call(
            EngineOperations::compress,
            std::tuple(photo, CompressionPreset::imageStripExifOnly, outputDirectory),
            CallFacts{photo.filename().string(), {photo}, outputDirectory}, {}, {},
            [promise](Outcome<ProcessedArtifact> outcome) { promise->set_value(std::move(outcome)); });
    }
    std::vector<Outcome<ProcessedArtifact>> outcomes;
    for (auto& future : futures) {
        outcomes.push_back(await(future, "a photo"));
    }
    return outcomes;
}

std::vector<std::string> failures(const std::vector<Outcome<ProcessedArtifact>>& outcomes) {
    std::vector<std::string> described;
    for (const auto& outcome : outcomes) {
        if (!succeeded(outcome)) {
            described.push_back(std::get<Failure>(outcome).description);
        }
    }
    return described;
}

// Started from a terminal (the terminal on the application's standard descriptors and the application in
// its session, as from a terminal window): the worker leads a session of its own without a controlling
// terminal and holds no terminal, so a hijacked decoder has nothing to type into. The application's side
// runs as a second run of this test binary inside a fresh terminal.
TEST(WorkerProcess, StartedFromATerminalTheWorkerHasNone) {
    if (const char* inTerminal = std::getenv("QUILLORY_TEST_IN_TERMINAL"); inTerminal != nullptr) {
        ASSERT_EQ(::isatty(STDERR_FILENO), 1);
        ASSERT_EQ(::getsid(0), ::getpid());
        ASSERT_EQ(::tcgetsid(STDERR_FILENO), ::getpid()) << "the terminal is the session's";
        const TestFolder folder;
        ASSERT_FALSE(probeWorker(folder).empty());
        std::ofstream(std::filesystem::path(inTerminal))
            << test::readFile(folder / "tmp" / "quillory-sandbox-probe.txt");
        return;
    }
    const TestFolder folder;
    const FileDescriptor terminal(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(terminal);
    ASSERT_EQ(::grantpt(terminal.get()), 0);
    ASSERT_EQ(::unlockpt(terminal.get()), 0);
    const std::string terminalName = ::ptsname(terminal.get());
    // What the run writes to the terminal, read all along so it never waits for room, until the run has
    // ended and nothing more comes.
    std::string written;
    std::atomic<bool> ended = false;
    std::thread reader([&] {
        char buffer[4096];
        while (true) {
            pollfd watched{terminal.get(), POLLIN, 0};
            const int ready = ::poll(&watched, 1, 100);
            if (ready == 0 && ended) {
                break;
            }
            if (ready > 0) {
                const ssize_t got = ::read(terminal.get(), buffer, sizeof buffer);
                if (got <= 0) {
                    break; // EIO: no one holds the terminal any more
                }
                written.append(buffer, static_cast<std::size_t>(got));
            }
        }
    });
    const std::string reportPath = (folder / "report.txt").string();
    const std::string marker = "QUILLORY_TEST_IN_TERMINAL=" + reportPath;
    std::vector<char*> environment{const_cast<char*>(marker.c_str())};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.push_back(*entry);
    }
    environment.push_back(nullptr);
    const std::string filter = "--gtest_filter=WorkerProcess.StartedFromATerminalTheWorkerHasNone";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A session leader's first terminal opened becomes its controlling terminal.
    posix_spawn_file_actions_addopen(&actions, 0, terminalName.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t process = 0;
    const int started =
        ::posix_spawn(&process, self.c_str(), &actions, &attributes, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ASSERT_EQ(started, 0);
    int status = 0;
    awaitTrue([&] { return ::waitpid(process, &status, WNOHANG) == process; }, "the run in a terminal");
    ended = true;
    reader.join();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << written;
    std::map<std::string, std::string> report;
    std::istringstream lines(test::readFile(reportPath));
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        report[line.substr(0, equals)] = line.substr(equals + 1);
    }
    ASSERT_FALSE(report.empty()) << "the probe did not run:\n" << written;
    EXPECT_EQ(report["ownSession"], "1");
    EXPECT_EQ(report["controllingTerminal"], "0");
    EXPECT_EQ(report["terminals"], "") << "descriptor:outcome of a keystroke typed into each terminal held";
}

// A drop of 21 photos, one of which aborts every worker that reads it: when its call begins, or at the
// first open of the file, before the call can be reported as started. The calls the worker had go again,
// one at a time, and only the photo that brings a worker down alone fails. (At the first open, the crash
// was charged to every call queued with it: 12 to 13 of 21 failed, innocent files named.)
TEST(WorkerProcess, OnlyThePhotoThatCrashesTheWorkerFails) {
    // The same drop without a fault first: what the others' second tries cost is printed against it.
    double reference = 0;
    for (const std::string fault : {"none:", "abort:crash.png", "abort-open:crash.png"}) {
        SCOPED_TRACE(fault);
        const TestFolder folder;
        std::vector<std::filesystem::path> photos;
        for (int i = 0; i < 20; ++i) {
            photos.push_back(folder.write("photos/photo" + std::to_string(i) + ".png", kPicture));
        }
        photos.insert(photos.begin() + 5, folder.write("photos/crash.png", kPicture));
        const ScopedEnvironment environment{{"QUILLORY_WORKER_TEST_FAULT", fault}};
        EngineWorkerClient client(EngineWorkerClient::standard(folder / "staging"));
        const auto started = std::chrono::steady_clock::now();
        const auto failed = failures(stripAll(client, photos, folder / "staging" / "out"));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::cout << fault << " " << photos.size() << " photos: " << photos.size() - failed.size()
                  << " done, " << failed.size() << " failed, " << client.startedWorkerCount() << " workers, "
                  << seconds << " s";
        if (reference == 0) {
            reference = seconds;
            std::cout << "\n";
            EXPECT_EQ(failed, std::vector<std::string>{});
            continue;
        }
        std::cout << " (" << seconds / reference << " x the drop without a fault)\n";
        EXPECT_EQ(failed, std::vector<std::string>{"The engine stopped while processing crash.png"});
    }
}

// A photo whose first open hangs (a stalled mount, a decoder that loops before its body): its call never
// starts, and is stopped once the worker has had nothing else to do for the call time limit. (It was never
// stopped: the card stayed at "2 / 3".)
TEST(WorkerProcess, APhotoWhoseFirstOpenHangsIsStopped) {
    const TestFolder folder;
    const auto warm = folder.write("photos/warm.png", kPicture);
    const std::vector<std::filesystem::path> photos{folder.write("photos/a.png", kPicture),
                                                    folder.write("photos/b.png", kPicture),
                                                    folder.write("photos/stall.png", kPicture)};
    const ScopedEnvironment environment{{"QUILLORY_WORKER_TEST_FAULT", "hang-open:stall.png"}};
    auto settings = EngineWorkerClient::standard(folder / "staging");
    // Long beside what a running worker takes to answer a small photo, on a loaded machine too.
    settings.callTimeLimit = std::chrono::seconds(10);
    EngineWorkerClient client(std::move(settings));
    // The worker is up before the drop: its start is not what is measured against the limit here.
    ASSERT_TRUE(succeeded(strip(client, warm, folder / "staging" / "out")));

    const auto outcomes = stripAll(client, photos, folder / "staging" / "out");
    EXPECT_TRUE(succeeded(outcomes[0]));
    EXPECT_TRUE(succeeded(outcomes[1]));
    EXPECT_EQ(failures(outcomes),
              std::vector<std::string>{"stall.png took too long to process and was stopped."});
    EXPECT_FALSE(client.workerProcess().has_value()) << "the stalled worker was ended";
}

// Three kills from outside a few seconds apart (what the out-of-memory killer does), each while a photo is
// being worked on: no photo is charged for them. (The photo running at the first kill went alone after it
// and failed at the second.)
TEST(WorkerProcess, KillsFromOutsideFailNoPhoto) {
    const TestFolder folder;
    std::vector<std::filesystem::path> photos;
    for (int i = 0; i < 4; ++i) {
        photos.push_back(folder.write("photos/photo" + std::to_string(i) + ".png", kPicture));
    }
    // The first workers hold slow.png's call without end, so there is work in flight to kill.
    const auto slow = folder.write("photos/slow.png", kPicture);
    photos.push_back(slow);
    std::optional<ScopedEnvironment> fault(std::in_place,
                                           std::initializer_list<std::pair<std::string, std::string>>{
                                               {"QUILLORY_WORKER_TEST_FAULT", "hang:slow.png"}});
    EngineWorkerClient client(EngineWorkerClient::standard(folder / "staging"));
    std::atomic<bool> over = false;
    std::thread killer([&] {
        std::optional<pid_t> killed;
        for (int kill = 0; kill < 3; ++kill) {
            std::optional<pid_t> target;
            // A worker not killed yet, working on slow.png.
            awaitTrue(
                [&] {
                    target = client.workerProcess();
                    const auto running = client.runningInputs();
                    return over || (target && target != killed &&
                                    std::find(running.begin(), running.end(), "slow.png") != running.end() &&
                                    client.workerProcess() == target);
                },
                "slow.png to be worked on");
            if (over) {
                return; // it failed already
            }
            if (kill == 2) {
                fault.reset(); // the next worker finishes it
            }
            EXPECT_EQ(::kill(*target, SIGKILL), 0);
            killed = target;
        }
    });
    const auto failed = failures(stripAll(client, photos, folder / "staging" / "out"));
    over = true;
    killer.join();
    EXPECT_EQ(failed, std::vector<std::string>{});
    EXPECT_GE(client.startedWorkerCount(), 4u);
}

TEST(WorkerProcess, EndsItselfWhenIdleAndTheNextCallStartsANewOne) {
    ::setenv("QUILLORY_WORKER_IDLE_SECONDS", "0.2", 1);
    const TestFolder folder;
    const auto picture = folder.write("photo.png", kPicture);
    EngineWorkerClient client(EngineWorkerClient::standard(folder.path()));

    const auto first = strip(client, picture, folder / "out");
    ASSERT_TRUE(succeeded(first)) << std::get<Failure>(first).description;
    EXPECT_TRUE(std::filesystem::exists(std::get<ProcessedArtifact>(first).outputURL));
    EXPECT_EQ(test::readFile(picture), kPicture);
    awaitTrue([&] { return !client.workerProcess(); }, "the idle worker to end");

    const auto second = strip(client, picture, folder / "out");
    ASSERT_TRUE(succeeded(second)) << std::get<Failure>(second).description;
    EXPECT_EQ(client.startedWorkerCount(), 2u);
    ::unsetenv("QUILLORY_WORKER_IDLE_SECONDS");
}

// A drag asks the cut-out to get ready: the worker starts and answers, and asking again (another drag) is
// answered by the same worker. Standing down ends a worker that did nothing else, and only such a one.
TEST(WorkerProcess, PreparingACutOutStartsTheWorkerAndKeepsIt) {
    const TestFolder folder;
    const auto picture = folder.write("photo.png", kPicture);
    const auto client =
        std::make_shared<EngineWorkerClient>(EngineWorkerClient::standard(folder / "staging"));
    const auto cutout = makeWorkerCutout(client);
    const auto getReady = [&] {
        const auto ready = outcomeOf<bool>([&](Completion<bool> done) { cutout->prepare(std::move(done)); });
        ASSERT_TRUE(succeeded(ready)) << std::get<Failure>(ready).description;
        EXPECT_TRUE(std::get<bool>(ready));
        EXPECT_TRUE(client->workerProcess().has_value());
    };
    for (int drag = 0; drag < 2; ++drag) {
        getReady();
    }
    EXPECT_EQ(client->startedWorkerCount(), 1u);

    cutout->standDown();
    awaitTrue([&] { return !client->workerProcess(); }, "the worker that only got ready to end");
    getReady();
    EXPECT_EQ(client->startedWorkerCount(), 2u);
    ASSERT_TRUE(succeeded(strip(*client, picture, folder / "staging" / "session")));
    cutout->standDown();
    getReady();
    EXPECT_EQ(client->startedWorkerCount(), 2u) << "a worker that has worked stays";
}

TEST(WorkerProcess, RefusesToRunWithoutItsSocket) {
    const std::filesystem::path program = LoadableModule::locate("quillory-engine-worker");
    ASSERT_FALSE(program.empty());
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"--socket-fd"}, {"--socket-fd", "three"}, {"--bogus", "1"}}) {
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        pid_t process = 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(::posix_spawn(&process, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ASSERT_EQ(::waitpid(process, &status, 0), process);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << arguments.size();
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkerProcess.h"

#include "DebugLog.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

extern char** environ;

namespace quillory {
namespace {

std::mutex leftoverMutex;
std::vector<pid_t> leftovers; // killed workers not yet waited for

[[noreturn]] void fail(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), what);
}

struct SpawnSettings {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
};

// What the workers write to their standard output and error, read on a thread of its own for every worker
// there is and written to the debug log line by line. The application never waits for it, and a line is
// held to kMaxLineBytes (a longer one goes out in pieces), so a worker that writes without end costs
// neither the application's time nor its memory. A worker's lines are its own debug log's, or what a
// library or the sanitizers print; control characters in them are escaped, as a worker's output is not
// trusted with the application's terminal.
class WorkerOutput {
public:
    static constexpr std::size_t kMaxLineBytes = 4096;

    static WorkerOutput& shared() {
        static WorkerOutput* output = new WorkerOutput; // never destroyed: its thread may outlive main()
        return *output;
    }

    // Takes the read end of a worker's output pipe; it is closed at the end of the output.
    void add(FileDescriptor output) {
        {
            std::lock_guard lock(mutex_);
            added_.push_back(std::move(output));
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
    }

private:
    WorkerOutput() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        std::thread([this] { run(); }).detach();
    }

    struct Stream {
        FileDescriptor fd;
        std::string line;
    };

    [[noreturn]] void run() {
        std::vector<Stream> streams;
        std::vector<pollfd> watched;
        char buffer[16384];
        while (true) {
            watched.assign(1, pollfd{wake_.get(), POLLIN, 0});
            for (const Stream& stream : streams) {
                watched.push_back(pollfd{stream.fd.get(), POLLIN, 0});
            }
            if (::poll(watched.data(), watched.size(), -1) < 0) {
                continue; // EINTR
            }
            if (watched[0].revents != 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t read = ::read(wake_.get(), &count, sizeof count);
                std::lock_guard lock(mutex_);
                for (FileDescriptor& fd : added_) {
                    streams.push_back(Stream{std::move(fd), {}});
                }
                added_.clear();
            }
            for (std::size_t i = 1; i < watched.size(); ++i) {
                if (watched[i].revents == 0) {
                    continue;
                }
                Stream& stream = streams[i - 1];
                const ssize_t got = ::read(stream.fd.get(), buffer, sizeof buffer);
                if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
                    continue;
                }
                if (got <= 0) {
                    emit(stream.line);
                    stream.fd.reset();
                    continue;
                }
                take(stream, std::string_view(buffer, static_cast<std::size_t>(got)));
            }
            std::erase_if(streams, [](const Stream& stream) { return !stream.fd; });
        }
    }

    static void take(Stream& stream, std::string_view bytes) {
        while (!bytes.empty()) {
            const auto end = bytes.find('\n');
            const std::size_t room = kMaxLineBytes - stream.line.size();
            const std::size_t length = std::min({end == std::string_view::npos ? bytes.size() : end, room});
            stream.line.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
            if (stream.line.size() >= kMaxLineBytes || bytes.starts_with('\n')) {
                emit(stream.line);
                if (bytes.starts_with('\n')) {
                    bytes.remove_prefix(1);
                }
            }
        }
    }

    static void emit(std::string& line) {
        if (line.empty()) {
            return;
        }
        std::string shown;
        shown.reserve(line.size());
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto byte = static_cast<unsigned char>(line[i]);
            // C0 controls, DEL, and the C1 controls as UTF-8 encodes them (U+0080 to U+009F).
            const bool c1 = byte == 0xc2 && i + 1 < line.size() &&
                            static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
                            static_cast<unsigned char>(line[i + 1]) <= 0x9f;
            if ((byte < 0x20 && byte != '\t') || byte == 0x7f || c1) {
                static constexpr char kHex[] = "0123456789abcdef";
                const unsigned value = c1 ? static_cast<unsigned char>(line[++i]) : byte;
                shown += "\\x";
                shown += kHex[value >> 4];
                shown += kHex[value & 0xf];
            } else {
                shown += static_cast<char>(byte);
            }
        }
        line.clear();
        // The worker's own debug lines already say where they come from: "quillory [area] message".
        std::string_view area = "worker";
        std::string_view message = shown;
        if (const auto close = message.find("] ");
            message.starts_with("quillory [") && close != message.npos) {
            area = message.substr(10, close - 10);
            message.remove_prefix(close + 2);
        }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // A sanitizer's report from the worker must not vanish with the debug log switched off.
        if (!DebugLog::enabled()) {
            const std::string text = "quillory [" + std::string(area) + "] " + std::string(message) + "\n";
            [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
            return;
        }
#endif
        DebugLog::write(area, message);
    }

    FileDescriptor wake_;
    std::mutex mutex_;
    std::vector<FileDescriptor> added_;
};

bool allowedInWorker(std::string_view name) {
    static constexpr std::string_view kNames[] = {
        "PATH",
        "HOME",
        "TMPDIR",
        "TZ",
        "LANG",
        "LANGUAGE",
        "LD_LIBRARY_PATH",
        "TESSDATA_PREFIX",
        "GS_LIB",
        "GS_FONTPATH",
        "FONTCONFIG_FILE",
        "FONTCONFIG_PATH",
        "XDG_CACHE_HOME",
        "XDG_CONFIG_HOME",
        "XDG_DATA_HOME",
        "XDG_DATA_DIRS",
        "XDG_CONFIG_DIRS",
        "ASAN_OPTIONS",
        "UBSAN_OPTIONS",
        "LSAN_OPTIONS",
        "TSAN_OPTIONS",
        "ASAN_SYMBOLIZER_PATH",
        "LLVM_SYMBOLIZER_PATH",
    };
    static constexpr std::string_view kPrefixes[] = {"LC_", "QUILLORY_", "OMP_", "GOMP_", "VIPS_", "OPENCV_"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames) ||
           std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                       [&](std::string_view prefix) { return name.starts_with(prefix); });
}

std::optional<int> waitWithLimit(pid_t process, std::chrono::milliseconds limit) {
    int status = 0;
    // Called directly: this C library's declaration of pidfd_open lacks C linkage for C++.
    const FileDescriptor handle(static_cast<int>(::syscall(SYS_pidfd_open, process, 0)));
    if (handle) {
        pollfd watched{handle.get(), POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const int ready = ::poll(&watched, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
            if (ready > 0 || left.count() <= 0 || (ready < 0 && errno != EINTR)) {
                break;
            }
        }
    }
    // Without a process descriptor (an old kernel), or after the wait: poll the child itself.
    const auto deadline = std::chrono::steady_clock::now() + (handle ? std::chrono::milliseconds(0) : limit);
    while (true) {
        const pid_t waited = ::waitpid(process, &status, WNOHANG);
        if (waited == process) {
            return status;
        }
        if (waited < 0 && errno != EINTR) {
            return status; // not our child any more (already reaped): nothing left to wait for
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

std::vector<std::string> workerEnvironment(char* const* environment) {
    std::vector<std::string> kept;
    for (char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string_view::npos && equals > 0 && allowedInWorker(text.substr(0, equals))) {
            kept.emplace_back(text);
        }
    }
    return kept;
}

WorkerConnection startWorkerProcess(const std::filesystem::path& program,
                                    const std::vector<std::string>& arguments) {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        fail(errno, "socketpair");
    }
    FileDescriptor ours(ends[0]);
    FileDescriptor theirs(ends[1]);
    // Above the standard descriptors and the target, so dup2 onto the target always makes a fresh copy
    // (which does not close on exec).
    FileDescriptor handedOver(::fcntl(theirs.get(), F_DUPFD_CLOEXEC, 10));
    if (!handedOver) {
        fail(errno, "fcntl");
    }
    theirs.reset();

    // Its standard output and error: a pipe the application reads, never the application's own (which may
    // be the terminal it was started from).
    int output[2] = {-1, -1};
    if (::pipe2(output, O_CLOEXEC) != 0) {
        fail(errno, "pipe2");
    }
    FileDescriptor outputRead(output[0]);
    FileDescriptor outputWritten(output[1]);
    FileDescriptor outputHandedOver(::fcntl(outputWritten.get(), F_DUPFD_CLOEXEC, 10));
    if (!outputHandedOver) {
        fail(errno, "fcntl");
    }
    outputWritten.reset();

    SpawnSettings settings;
    posix_spawn_file_actions_addopen(&settings.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&settings.actions, outputHandedOver.get(), 1);
    posix_spawn_file_actions_adddup2(&settings.actions, outputHandedOver.get(), 2);
    posix_spawn_file_actions_adddup2(&settings.actions, handedOver.get(), kWorkerSocketDescriptor);
    // Whatever else the application holds open without close-on-exec (a library's, a descriptor inherited
    // from whoever started the application) stays out of the worker.
    if (const int failed =
            posix_spawn_file_actions_addclosefrom_np(&settings.actions, kWorkerSocketDescriptor + 1);
        failed != 0) {
        fail(failed, "posix_spawn_file_actions_addclosefrom_np");
    }
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD, SIGQUIT, SIGUSR1, SIGUSR2}) {
        sigaddset(&defaults, signal);
    }
    posix_spawnattr_setsigmask(&settings.attributes, &none);
    posix_spawnattr_setsigdefault(&settings.attributes, &defaults);
    // A session of its own (and so a process group of its own, and no controlling terminal): nothing in the
    // worker can reach the terminal the application was started from, and ending the group ends what the
    // worker started.
    posix_spawnattr_setflags(&settings.attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    std::vector<std::string> words{program.string(), "--socket-fd", std::to_string(kWorkerSocketDescriptor)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment = workerEnvironment(environ);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    pid_t process = 0;
    const int spawned = ::posix_spawn(&process, program.c_str(), &settings.actions, &settings.attributes,
                                      argv.data(), envp.data());
    if (spawned != 0) {
        fail(spawned, "starting the engine worker");
    }
    handedOver.reset();
    outputHandedOver.reset();
    WorkerOutput::shared().add(std::move(outputRead));
    const int flags = ::fcntl(ours.get(), F_GETFL);
    ::fcntl(ours.get(), F_SETFL, flags | O_NONBLOCK);
    return WorkerConnection{std::move(ours), process};
}

std::optional<int> endWorkerProcess(pid_t process, std::chrono::milliseconds limit) {
    // The group first: the worker's children (ghostscript) go with it. The worker is not waited for yet,
    // so its id can't have been given to another process.
    ::kill(-process, SIGKILL);
    ::kill(process, SIGKILL);
    std::optional<int> status = waitWithLimit(process, limit);
    if (!status) {
        std::lock_guard lock(leftoverMutex);
        leftovers.push_back(process);
    }
    return status;
}

std::size_t reapEndedWorkers() {
    std::lock_guard lock(leftoverMutex);
    std::erase_if(leftovers, [](pid_t process) {
        int status = 0;
        const pid_t waited = ::waitpid(process, &status, WNOHANG);
        return waited == process || (waited < 0 && errno == ECHILD);
    });
    return leftovers.size();
}

} // namespace quillory

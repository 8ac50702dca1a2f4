// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

    SpawnSettings settings;
    posix_spawn_file_actions_addopen(&settings.actions, 0, "/dev/null", O_RDONLY, 0);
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
    posix_spawnattr_setpgroup(&settings.attributes, 0);
    posix_spawnattr_setflags(&settings.attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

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

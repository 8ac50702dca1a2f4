// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up weight: what starting a program costs before it has done anything. Measures the engine runner
// listing its commands (no arguments: it must load no engine), the runner's first real command (which loads
// the engines' module and with it the media stacks), and ffprobe printing its usage, the Debian tool whose
// start-up is the nearest to ours. Per program: median wall time of 15 starts, the largest resident set, and
// the number of shared objects the dynamic loader initialised (dlopen'ed modules included).
// Targets for the runner without arguments: <= 0.15 s and <= 40 MiB.
//
// With an X display it also starts the application (bin/quillory beside the build's bench/) in a fresh home
// folder: the time from exec until the island is ready for drags (the running instance answers a ping on its
// session socket only once start-up has finished; median of 5 warm starts after one discarded), then, in one
// more start, the resident set and the shared objects mapped 3 s after start and again after 60 idle
// seconds, and the CPU time over those 60 s. Flameshot (Debian's package, another Qt tray program) is
// started the same way in the same run and measured alike, side by side. Targets: ready <= 0.3 s, <= 35 MiB
// and <= 100 shared objects idle (at most 1.15x Flameshot), < 0.1 s of CPU. bench/startup.sh installs
// Flameshot and provides a display, a session bus and a tray host.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Start {
    double seconds = 0;
    double megabytes = 0;
    int libraries = 0;
};

// Runs `argv` once with its output (or, with `loaderLog`, the dynamic loader's log) going to `log`.
Start runOnce(const std::vector<std::string>& argv, const fs::path& log, bool loaderLog) {
    std::vector<char*> args;
    for (const auto& argument : argv) {
        args.push_back(const_cast<char*>(argument.c_str()));
    }
    args.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        variables.emplace_back(*variable);
    }
    if (loaderLog) {
        variables.emplace_back("LD_DEBUG=files");
    }
    std::vector<char*> env;
    for (auto& variable : variables) {
        env.push_back(variable.data());
    }
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const auto started = std::chrono::steady_clock::now();
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    Start start;
    if (spawned != 0) {
        return start;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    start.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    start.megabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    if (loaderLog) {
        std::ifstream in(log);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (std::size_t at = text.find("calling init:"); at != std::string::npos;
             at = text.find("calling init:", at + 1)) {
            ++start.libraries;
        }
    }
    return start;
}

Start measure(const std::vector<std::string>& argv, const fs::path& folder) {
    std::vector<double> seconds;
    std::vector<double> megabytes;
    for (int i = 0; i < 15; ++i) {
        const Start once = runOnce(argv, folder / "stderr.txt", false);
        seconds.push_back(once.seconds);
        megabytes.push_back(once.megabytes);
    }
    std::sort(seconds.begin(), seconds.end());
    Start result;
    result.seconds = seconds[seconds.size() / 2];
    result.megabytes = *std::max_element(megabytes.begin(), megabytes.end());
    result.libraries = runOnce(argv, folder / "loader.txt", true).libraries;
    return result;
}

void print(const char* name, const Start& start, const Start& reference, const char* verdict) {
    std::printf(
        "%-28s %.3f s (ratio_vs_ffprobe %.2f)  %.1f MiB (ratio %.2f)  %d libraries (ffprobe %d)  %s\n", name,
        start.seconds, start.seconds / reference.seconds, start.megabytes,
        start.megabytes / reference.megabytes, start.libraries, reference.libraries, verdict);
    std::fflush(stdout);
}

// --- The application
// ----------------------------------------------------------------------------------------

// Asks the instance listening on `socketPath` whether start-up has finished: a ping request (the framing of
// the application's session socket) answered with 'A'. False when nothing listens yet.
bool pingAnswered(const std::string& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    bool answered = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        // length 13 | magic "QLRY" | version 1 | kind ping (3) | no files
        const unsigned char ping[] = {0, 0, 0, 13, 'Q', 'L', 'R', 'Y', 0, 0, 0, 1, 3, 0, 0, 0, 0};
        char answer = 0;
        answered = ::write(fd, ping, sizeof ping) == static_cast<ssize_t>(sizeof ping) &&
                   ::read(fd, &answer, 1) == 1 && answer == 'A';
    }
    ::close(fd);
    return answered;
}

struct Application {
    pid_t pid = 0;
    double seconds = -1; // until ready; negative when it never answered
};

// Starts `program` as a user's session would, in the fresh home folder `home` (its configuration, cache and
// runtime folders inside it), with its output thrown away. 0 when it can't be started.
pid_t startInHome(const std::string& program, const fs::path& home) {
    fs::create_directories(home / ".config");
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text(*variable);
        if (text.rfind("HOME=", 0) != 0 && text.rfind("XDG_", 0) != 0 &&
            text.rfind("QT_QPA_PLATFORM=", 0) != 0) {
            variables.push_back(text);
        }
    }
    variables.push_back("HOME=" + home.string());
    variables.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    variables.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
    variables.push_back("XDG_RUNTIME_DIR=" + (home / "run").string());
    std::vector<char*> env;
    for (auto& variable : variables) {
        env.push_back(variable.data());
    }
    env.push_back(nullptr);
    std::string path = program;
    char* args[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args, env.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : 0;
}

Application startApplication(const fs::path& program, const fs::path& home, const std::string& socketPath) {
    Application application;
    const auto started = std::chrono::steady_clock::now();
    application.pid = startInHome(program.string(), home);
    if (application.pid == 0) {
        return application;
    }
    // Bounded: a start that takes half a minute is reported as failed.
    while (std::chrono::steady_clock::now() - started < std::chrono::seconds(30)) {
        if (pingAnswered(socketPath)) {
            application.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            break;
        }
        int status = 0;
        if (::waitpid(application.pid, &status, WNOHANG) == application.pid) {
            application.pid = 0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return application;
}

void stopApplication(Application& application) {
    if (application.pid > 0) {
        ::kill(application.pid, SIGTERM);
        int status = 0;
        ::waitpid(application.pid, &status, 0);
        application.pid = 0;
    }
}

double residentMegabytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return -1;
}

int sharedObjects(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> objects;
    std::string line;
    while (std::getline(in, line)) {
        const auto slash = line.find('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos) {
            objects.insert(line.substr(slash));
        }
    }
    return static_cast<int>(objects.size());
}

double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14 || index == 15) { // utime, stime
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Idle {
    double megabytes = 0;
    int objects = 0;
};

Idle idleFigures(pid_t pid) {
    return Idle{residentMegabytes(pid), sharedObjects(pid)};
}

// Returns whether every target was met; prints a line and answers true when the application can't run here.
bool measureApplication(const fs::path& program, const fs::path& folder) {
    const char* display = std::getenv("DISPLAY");
    if (!fs::exists(program) || display == nullptr || *display == '\0') {
        std::printf("application                  skipped (needs %s and an X display)\n", program.c_str());
        return true;
    }
    const fs::path home = folder / "home";
    fs::create_directories(home / ".config" / "quillory");
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
    // A returning user: no onboarding window at start.
    std::ofstream(home / ".config" / "quillory" / "preferences.v1.json")
        << "{\"hasCompletedOnboarding\":true}";
    std::string sanitized(display);
    for (char& c : sanitized) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') {
            c = '_';
        }
    }
    const std::string socketPath = (home / "run" / ("app.quillory.Quillory-" + sanitized)).string();

    std::vector<double> seconds;
    for (int i = 0; i < 6; ++i) {
        Application application = startApplication(program, home, socketPath);
        const double took = application.seconds;
        stopApplication(application);
        if (took < 0) {
            std::printf("application                  FAILED to start\n");
            return false;
        }
        if (i > 0) {
            seconds.push_back(took);
        }
    }
    std::sort(seconds.begin(), seconds.end());
    const double ready = seconds[seconds.size() / 2];

    // The application and Flameshot side by side, measured at the same moments.
    Application application = startApplication(program, home, socketPath);
    const pid_t other = startInHome("flameshot", folder / "other-home");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const Idle started = idleFigures(application.pid);
    const Idle otherStarted = other > 0 ? idleFigures(other) : Idle{};
    const double cpuBefore = cpuSeconds(application.pid);
    std::this_thread::sleep_for(std::chrono::seconds(60));
    const double idleCPU = cpuSeconds(application.pid) - cpuBefore;
    const Idle idle = idleFigures(application.pid);
    const Idle otherIdle = other > 0 ? idleFigures(other) : Idle{};
    stopApplication(application);
    if (other > 0) {
        ::kill(other, SIGTERM);
        int status = 0;
        ::waitpid(other, &status, 0);
    }

    const bool met = ready <= 0.3 && idle.megabytes <= 35 && idle.objects <= 100 && idleCPU < 0.1;
    std::printf(
        "application, ready for drags %.3f s (target 0.3)  %.3f s CPU over 60 s idle (target < 0.1)\n", ready,
        idleCPU);
    std::printf("%-30s %10s %10s %10s %10s\n", "", "MiB start", "objects", "MiB idle", "objects");
    std::printf("%-30s %10.1f %10d %10.1f %10d  targets 35 MiB, 100 objects: %s\n", "quillory",
                started.megabytes, started.objects, idle.megabytes, idle.objects, met ? "ok" : "MISSED");
    if (other > 0 && otherIdle.megabytes > 0) {
        std::printf("%-30s %10.1f %10d %10.1f %10d  (reference)\n", "flameshot", otherStarted.megabytes,
                    otherStarted.objects, otherIdle.megabytes, otherIdle.objects);
        std::printf("%-30s %10.2f %10.2f %10.2f %10.2f  (target <= 1.15 idle)\n",
                    "ratio quillory / flameshot", started.megabytes / otherStarted.megabytes,
                    static_cast<double>(started.objects) / otherStarted.objects,
                    idle.megabytes / otherIdle.megabytes,
                    static_cast<double>(idle.objects) / otherIdle.objects);
    } else {
        std::printf("flameshot                      not measured (not installed or it did not stay up: "
                    "bench/startup.sh installs it)\n");
    }
    std::fflush(stdout);
    return met;
}

} // namespace

int main(int, char** argv) {
    const fs::path runner = fs::canonical(fs::path(argv[0])).parent_path() / "quillory-engine";
    const fs::path folder =
        fs::temp_directory_path() / ("quillory-bench-startup-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // A 1 x 1 PNG for the runner's "info" command.
    const fs::path picture = folder / "photo.png";
    {
        const unsigned char png[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                                     0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                                     0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
                                     0x0c, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xdf, 0xe0, 0x00,
                                     0x00, 0x04, 0x41, 0x01, 0xc0, 0x32, 0x2c, 0x3e, 0x3d, 0x00, 0x00, 0x00,
                                     0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
        std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
    }
    const Start reference = measure({"ffprobe"}, folder);
    const Start usage = measure({runner.string()}, folder);
    const Start command = measure({runner.string(), "info", picture.string()}, folder);
    const bool met = usage.seconds <= 0.15 && usage.megabytes <= 40;
    print("runner, no arguments", usage, reference,
          met ? "ok (targets 0.15 s, 40 MiB)" : "MISSED (0.15 s, 40 MiB)");
    print("runner, first command", command, reference, "(loads the engines' module)");
    print("ffprobe, no arguments", reference, reference, "(reference)");
    const bool applicationMet = measureApplication(
        fs::canonical(fs::path(argv[0])).parent_path().parent_path() / "bin" / "quillory", folder);
    fs::remove_all(folder);
    return met && applicationMet ? 0 : 1;
}

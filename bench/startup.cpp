// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up weight: what starting a program costs before it has done anything. Measures the engine runner
// listing its commands (no arguments: it must load no engine), the runner's first real command (which loads
// the engines' module and with it the media stacks), and ffprobe printing its usage, the Debian tool whose
// start-up is the nearest to ours. Per program: median wall time of 15 starts, the largest resident set, and
// the number of shared objects the dynamic loader initialised (dlopen'ed modules included).
// Targets for the runner without arguments: <= 0.15 s and <= 40 MiB.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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
    fs::remove_all(folder);
    return met ? 0 : 1;
}

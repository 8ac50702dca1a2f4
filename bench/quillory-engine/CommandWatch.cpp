// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandWatch.h"

#include "CallTimeLimit.h"
#include "EngineCommand.h"
#include "QuilloryError.h"
#include "WorkFolder.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

namespace quillory::runner {
namespace {

using Clock = std::chrono::steady_clock;

// Time of the last noteProgress(), kept as a plain steady_clock tick count so that an atomic can
// hold it. The command's threads write it and the watch thread reads it, turning the count back
// into a time point.
std::atomic<Clock::rep> lastProgress{0};

// Inputs that noteAnswered() has recorded. endNow() looks them up by exact text, so "./a.pdf" does
// not match "a.pdf": both sides must use the argument's own spelling.
struct Answered {
    std::mutex mutex;
    std::set<std::string> inputs;
};

Answered& answered() {
    static Answered& all = *new Answered; // used until the process ends, never destroyed
    return all;
}

// SIGKILL to every child of this process (ghostscript): killed first, so none writes after its folder went.
void killChildren() {
    const std::string parent = std::to_string(::getpid());
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return;
    }
    // Matches direct children only, since a grandchild has another parent pid.
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat("/proc/" + name + "/stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...: the name may hold spaces and parentheses, so read after the last ')'.
        const auto close = line.rfind(')');
        // A process that ended after readdir() listed it leaves an empty line, which has no ')'
        // and is skipped here.
        if (close == std::string::npos) {
            continue;
        }
        // For "812 (gs) S 790 ..." the scan starts after the ')' and reads state S and parent 790.
        char state = 0;
        long ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 &&
            std::to_string(ppid) == parent) {
            ::kill(static_cast<pid_t>(std::stol(name)), SIGKILL);
        }
    }
    ::closedir(proc);
}

// Ends the process the way the application ends a worker that held a call too long: what is left is
// reported, children and work folders go, nothing else runs.
[[noreturn]] void endNow(const std::string& command, const std::vector<std::string>& inputs, int status,
                         bool timeExceeded) {
    killChildren();
    (void)WorkFolder::removeAllOwnedByThisProcess();
    // Lines for unanswered inputs are written for a time limit but not for a signal.
    if (timeExceeded) {
        // Held through the loop, so an input can't be noted as answered while the unanswered ones
        // are being listed.
        std::lock_guard lock(answered().mutex);
        for (const std::string& input : inputs) {
            if (answered().inputs.count(input) != 0) {
                continue;
            }
            const QuilloryError error =
                QuilloryError::processingTimeExceeded(std::filesystem::path(input).filename().string());
            const nlohmann::json line{{"command", command},
                                      {"input", input},
                                      {"error", error.what()},
                                      {"message", error.localizedDescription()}};
            const std::string text = jsonText(line);
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fputc('\n', stdout);
        }
    }
    // _Exit() runs no destructors or exit handlers and need not flush stdio, so buffered lines
    // would be lost without this.
    std::fflush(nullptr);
    std::_Exit(status);
}

// What the watch thread works on. The command and inputs are filled in before the thread starts
// and not changed afterwards, so they need no lock; `done` is the one field both sides use while
// it runs.
struct Watch {
    std::string command;
    std::vector<std::string> inputs;
    std::atomic<bool> done{false};
    std::thread thread;
};

// There is one slot, so at most one CommandWatch may exist at a time.
Watch* current = nullptr;

void watchLoop(Watch& watch) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    const auto limit = callTimeLimit();
    constexpr timespec kPoll{0, 100'000'000};
    while (!watch.done.load()) {
        siginfo_t info{};
        // Takes a pending blocked signal, or gives up after 0.1 seconds with -1. That timeout also
        // bounds how long the destructor waits in join().
        const int signal = ::sigtimedwait(&signals, &info, &kPoll);
        // The command may have returned during the wait; a finished run must not be ended for a
        // late signal or time limit.
        if (watch.done.load()) {
            return;
        }
        if (signal == SIGTERM || signal == SIGINT) {
            // The shell's convention for a death by signal: SIGINT (2) gives 130, SIGTERM (15)
            // gives 143.
            endNow(watch.command, watch.inputs, 128 + signal, false);
        }
        const auto since = Clock::now() - Clock::time_point(Clock::duration(lastProgress.load()));
        if (since > limit) {
            endNow(watch.command, watch.inputs, 1, true);
        }
    }
}

} // namespace

void noteProgress() {
    lastProgress.store(Clock::now().time_since_epoch().count());
}

void noteAnswered(const std::string& input) {
    std::lock_guard lock(answered().mutex);
    answered().inputs.insert(input);
}

CommandWatch::CommandWatch(std::string command, const std::vector<std::string>& arguments) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Starts the limit now. With the initial 0, the first check would measure from the clock's
    // epoch.
    noteProgress();
    auto* watch = new Watch;
    watch->command = std::move(command);
    for (const std::string& argument : arguments) {
        std::error_code error;
        // The error_code form does not throw, so presets, options and missing files are simply
        // passed over.
        if (std::filesystem::is_regular_file(argument, error)) {
            watch->inputs.push_back(argument);
        }
    }
    watch->thread = std::thread([watch] { watchLoop(*watch); });
    current = watch;
}

CommandWatch::~CommandWatch() {
    if (current != nullptr) {
        current->done.store(true);
        // The thread reads *current until it returns, so the join must come before the delete.
        current->thread.join();
        delete current;
        current = nullptr;
    }
}

} // namespace quillory::runner

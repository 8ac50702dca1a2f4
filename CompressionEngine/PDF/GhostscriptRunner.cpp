// SPDX-License-Identifier: GPL-3.0-or-later
#include "PDF/GhostscriptRunner.h"

#include "Cancellation.h"
#include "FileDescriptor.h"
#include "QuilloryError.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

extern char** environ;

namespace quillory {

namespace {

constexpr std::size_t kKeptErrorBytes = 4096;  // the tail of stderr kept for the stage text
constexpr std::size_t kStageDetailBytes = 160; // how much of it the stage text carries
constexpr int kPollMilliseconds = 50;          // how quickly cancellation and the time limit are noticed

struct Pipe {
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
};

Pipe makePipe() {
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        throw QuilloryError::encodingFailed("pdf: ghostscript pipe");
    }
    Pipe result;
    result.readEnd = FileDescriptor(fds[0]);
    result.writeEnd = FileDescriptor(fds[1]);
    return result;
}

// The program's path, found on PATH before forking (only async-signal-safe calls may follow a fork in a
// threaded process); the name itself when nothing on PATH matches, so that exec reports the error.
std::string resolveExecutable(const std::string& executable) {
    if (executable.find('/') != std::string::npos) {
        return executable;
    }
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        const std::string candidate =
            (folder.empty() ? std::string(".") : std::string(folder)) + "/" + executable;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) {
            return executable;
        }
        folders.remove_prefix(colon + 1);
    }
}

// Starts the child with standard input from /dev/null and its output into the two pipes. The child gets
// SIGKILL when the thread that started it ends: that thread waits in run() for the child's whole life, so
// this happens only when our process dies (killed or crashed), and ghostscript never goes on writing after
// us. posix_spawn can't set a parent-death signal, so this is fork and exec; an exec failure comes back
// through a close-on-exec pipe as its errno.
pid_t spawnBoundToParent(const std::string& executable, const std::vector<char*>& argv,
                         char* const* environment, int outputFd, int errorFd) {
    const std::string program = resolveExecutable(executable);
    Pipe execFailure = makePipe();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw QuilloryError::encodingFailed(std::string("pdf: ghostscript not started: ") +
                                            std::strerror(errno));
    }
    if (pid == 0) {
        int failure = 0;
        // The child starts with no signal blocked, whatever the thread that started it had blocked.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int input = ::open("/dev/null", O_RDONLY);
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent || input < 0 ||
            ::dup2(input, STDIN_FILENO) < 0 || ::dup2(outputFd, STDOUT_FILENO) < 0 ||
            ::dup2(errorFd, STDERR_FILENO) < 0) {
            failure = errno != 0 ? errno : ECHILD;
        } else {
            ::execve(program.c_str(), argv.data(), environment);
            failure = errno;
        }
        [[maybe_unused]] const ssize_t ignored =
            ::write(execFailure.writeEnd.get(), &failure, sizeof failure);
        ::_exit(127);
    }
    execFailure.writeEnd.reset();
    int failure = 0;
    ssize_t got = 0;
    do {
        got = ::read(execFailure.readEnd.get(), &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        throw QuilloryError::encodingFailed(std::string("pdf: ghostscript not started: ") +
                                            std::strerror(failure));
    }
    return pid;
}

// Owns a running child: whatever way the run ends, the child is killed and reaped, never left behind.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    // The wait status once the child has ended, without blocking.
    [[nodiscard]] std::optional<int> poll() {
        int status = 0;
        const pid_t rc = ::waitpid(pid_, &status, WNOHANG);
        if (rc == pid_) {
            pid_ = -1;
            return status;
        }
        if (rc < 0 && errno != EINTR) {
            pid_ = -1;
            return -1;
        }
        return std::nullopt;
    }

private:
    pid_t pid_;
};

// Collects "Page N" lines from the child's standard output.
class PageLineParser {
public:
    explicit PageLineParser(const std::function<void(int)>& onPage) : onPage_(onPage) {}
    void feed(const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] == '\n') {
                finishLine();
            } else if (line_.size() < 256) {
                line_ += data[i];
            }
        }
    }

private:
    void finishLine() {
        constexpr std::string_view kPrefix = "Page ";
        if (line_.rfind(kPrefix, 0) == 0) {
            int page = 0;
            const char* begin = line_.data() + kPrefix.size();
            const char* end = line_.data() + line_.size();
            const auto [ptr, ec] = std::from_chars(begin, end, page);
            if (ec == std::errc() && ptr == end && page > 0 && onPage_) {
                onPage_(page);
            }
        }
        line_.clear();
    }

    const std::function<void(int)>& onPage_;
    std::string line_;
};

std::string lastLine(const std::string& text) {
    std::size_t end = text.find_last_not_of(" \r\n\t");
    if (end == std::string::npos) {
        return {};
    }
    const std::size_t start = text.find_last_of('\n', end);
    std::string line = text.substr(start == std::string::npos ? 0 : start + 1,
                                   end + 1 - (start == std::string::npos ? 0 : start + 1));
    if (line.size() > kStageDetailBytes) {
        line.resize(kStageDetailBytes);
    }
    return line;
}

} // namespace

void GhostscriptRunner::run(const std::vector<std::string>& arguments, const std::stop_token& stop,
                            const std::function<void(int page)>& onPage,
                            const std::filesystem::path& temporaryFolder) const {
    checkCancellation(stop);
    Pipe output = makePipe();
    Pipe errors = makePipe();

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(options_.executable.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    // The environment as it is, with TMPDIR replaced when a folder is given; made before the fork.
    std::vector<std::string> variables;
    for (char** each = environ; *each != nullptr; ++each) {
        if (temporaryFolder.empty() || std::string_view(*each).rfind("TMPDIR=", 0) != 0) {
            variables.emplace_back(*each);
        }
    }
    if (!temporaryFolder.empty()) {
        variables.push_back("TMPDIR=" + temporaryFolder.string());
    }
    std::vector<char*> environment;
    for (std::string& variable : variables) {
        environment.push_back(variable.data());
    }
    environment.push_back(nullptr);

    const pid_t pid = spawnBoundToParent(options_.executable, argv, environment.data(), output.writeEnd.get(),
                                         errors.writeEnd.get());
    ChildProcess child(pid);
    output.writeEnd.reset();
    errors.writeEnd.reset();

    const auto deadline = std::chrono::steady_clock::now() + options_.timeLimit;
    PageLineParser pages(onPage);
    std::string errorTail;
    bool outputOpen = true;
    bool errorsOpen = true;
    std::array<char, 4096> buffer{};
    std::optional<int> status;

    while (true) {
        checkCancellation(stop); // the child is killed by its owner on the way out
        if (std::chrono::steady_clock::now() >= deadline) {
            throw QuilloryError::encodingFailed("pdf: ghostscript time limit");
        }
        if (!outputOpen && !errorsOpen) {
            status = child.poll();
            if (status) {
                break;
            }
            ::usleep(kPollMilliseconds * 1000);
            continue;
        }
        std::array<pollfd, 2> fds{{{outputOpen ? output.readEnd.get() : -1, POLLIN, 0},
                                   {errorsOpen ? errors.readEnd.get() : -1, POLLIN, 0}}};
        const int ready = ::poll(fds.data(), fds.size(), kPollMilliseconds);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw QuilloryError::encodingFailed("pdf: ghostscript poll");
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            const ssize_t count = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                (i == 0 ? outputOpen : errorsOpen) = false;
                continue;
            }
            if (i == 0) {
                pages.feed(buffer.data(), static_cast<std::size_t>(count));
            } else {
                errorTail.append(buffer.data(), static_cast<std::size_t>(count));
                if (errorTail.size() > kKeptErrorBytes) {
                    errorTail.erase(0, errorTail.size() - kKeptErrorBytes);
                }
            }
        }
    }

    if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) {
        return;
    }
    std::string stage = "pdf: ghostscript ";
    if (WIFSIGNALED(*status)) {
        stage += "signal " + std::to_string(WTERMSIG(*status));
    } else if (WIFEXITED(*status)) {
        stage += "exit " + std::to_string(WEXITSTATUS(*status));
    } else {
        stage += "failed";
    }
    if (const std::string detail = lastLine(errorTail); !detail.empty()) {
        stage += ": " + detail;
    }
    throw QuilloryError::encodingFailed(stage);
}

} // namespace quillory

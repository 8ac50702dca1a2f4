// SPDX-License-Identifier: GPL-3.0-or-later
// Runs part of a test in a forked child: whatever is done to a process there (a sandbox applied, a private
// mount namespace, dropped capabilities, a SIGKILL) can't be undone and must not touch the test process.
// The child reports through a pipe in "key=value" lines and ends with _exit(): no exit handlers and no leak
// check, whose way of stopping threads (ptrace) a sandboxed child may no longer use. The wait is bounded.
#pragma once

#include "BoundedWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <map>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace quillory::test {

// What a child reports: its lines as a map, and how it ended.
struct ChildReport {
    std::map<std::string, std::string> values;
    int status = -1;

    [[nodiscard]] bool endedCleanly() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
    // For failure messages: how it ended and what it threw, if anything.
    [[nodiscard]] std::string ending() const {
        return "wait status " + std::to_string(status) + ", " + value("exception");
    }
    [[nodiscard]] std::string value(const std::string& key) const {
        const auto found = values.find(key);
        return found == values.end() ? std::string("(not reported)") : found->second;
    }
};

// Writes one "key=value" line to the parent.
class ChildChannel {
public:
    explicit ChildChannel(int fd) : fd_(fd) {}
    void put(const std::string& key, std::string value) const {
        std::replace(value.begin(), value.end(), '\n', ' ');
        const std::string line = key + "=" + value + "\n";
        [[maybe_unused]] const ssize_t written = ::write(fd_, line.data(), line.size());
    }
    void put(const std::string& key, long value) const { put(key, std::to_string(value)); }
    [[nodiscard]] int fd() const { return fd_; }

private:
    int fd_;
};

// Runs `body` in a forked child and collects its lines until it ends.
inline ChildReport runInChild(const std::function<void(const ChildChannel&)>& body) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const ChildChannel channel(fds[1]);
        // Nothing may unwind out of here: the child would go on running the test as if it were the parent.
        try {
            body(channel);
        } catch (const std::exception& error) {
            channel.put("exception", error.what());
            ::_exit(2);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    ChildReport report;
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    char buffer[4096];
    while (true) {
        pollfd ready{fds[0], POLLIN, 0};
        if (::poll(&ready, 1, 100) < 0 && errno != EINTR) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ADD_FAILURE() << "gave up waiting for the child after " << kWaitLimit.count() << " minutes";
            break;
        }
        if ((ready.revents & (POLLIN | POLLHUP)) == 0) {
            continue;
        }
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        received.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    while (::waitpid(pid, &report.status, 0) < 0 && errno == EINTR) {
    }
    std::size_t start = 0;
    while (start < received.size()) {
        std::size_t end = received.find('\n', start);
        if (end == std::string::npos) {
            end = received.size();
        }
        const std::string line = received.substr(start, end - start);
        if (const auto equals = line.find('='); equals != std::string::npos) {
            report.values[line.substr(0, equals)] = line.substr(equals + 1);
        }
        start = end + 1;
    }
    return report;
}

} // namespace quillory::test

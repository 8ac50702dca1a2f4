// SPDX-License-Identifier: GPL-3.0-or-later
// Starting and ending the engine worker process. The worker gets its end of a SOCK_SEQPACKET socket pair
// as descriptor 3, standard input from /dev/null, standard output and error on a pipe that the application
// reads into its debug log (never the application's own: that may be a terminal), and no other descriptor.
// Of the application's environment it gets only what the engines use (workerEnvironment()): nothing that
// names a way to the display, the session bus, an agent or the session's runtime folder. It runs in a
// session of its own, without a controlling terminal, so nothing in it can type into the terminal the
// application was started from; its process group is its session's, so ending the group also ends what it
// started (ghostscript), and a terminal's Ctrl+C reaches only the application, which then ends the worker
// itself.
#pragma once

#include "WireFrame.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillory {

// The application's end of a worker's socket, and the worker's process (none for a worker that is not a
// process of its own, as in tests).
struct WorkerConnection {
    FileDescriptor socket;
    std::optional<pid_t> process;
};

// The descriptor a worker finds its socket on.
inline constexpr int kWorkerSocketDescriptor = 3;

// Starts `program` with `arguments` after "--socket-fd 3". The application's end is non-blocking and closed
// on exec. Throws std::system_error when the program can't be started.
[[nodiscard]] WorkerConnection startWorkerProcess(const std::filesystem::path& program,
                                                  const std::vector<std::string>& arguments);

// The entries of `environment` ("NAME=value") a worker gets: the search path, the home and temporary
// folders, language and locale, the program's own QUILLORY_* settings, the sanitizers', the libraries'
// thread and data settings (OMP_*, VIPS_*, OPENCV_*, TESSDATA_PREFIX, GS_LIB ...), the XDG data, config and
// cache folders, and the library path.
[[nodiscard]] std::vector<std::string> workerEnvironment(char* const* environment);

// Kills the worker's process group (SIGKILL) and waits for the worker, at most `limit`. The wait status,
// or nothing when it did not end in time (a process stuck in the kernel); then it is reaped later by
// reapEndedWorkers().
[[nodiscard]] std::optional<int> endWorkerProcess(pid_t process,
                                                  std::chrono::milliseconds limit = std::chrono::seconds(2));

// Reaps workers that endWorkerProcess could not wait for; returns how many are still left.
std::size_t reapEndedWorkers();

} // namespace quillory

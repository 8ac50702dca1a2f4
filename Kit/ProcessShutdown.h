// SPDX-License-Identifier: GPL-3.0-or-later
// How a Quillory program ends while work is in flight. Quitting with hundreds of files queued and a video,
// a text recognition and a PDF running must neither wait for them nor run queued work after the libraries
// it uses are gone. So there is one explicit shutdown, called by main() before it returns:
//  1. the shared timer thread drops its pending timers and ends;
//  2. the shared thread pool stops: its stop token (which every engine call's token follows) is requested,
//     queued calls complete as cancelled without running their bodies, running bodies stop at their next
// check (the ghostscript child is killed by its runner within a poll interval), and the pool's threads are
//     joined within a time limit.
// The pool, the timer thread and the engines' process-wide semaphores are never destroyed, so nothing
// depends on the order in which static objects go away.
#pragma once

#include <chrono>
#include <stop_token>

namespace quillory {

inline constexpr std::chrono::milliseconds kShutdownTimeLimit{800};

// Steps 1 and 2 above. Returns true when every thread of both ended in time. Idempotent.
bool shutdownSharedWork(std::chrono::milliseconds timeLimit = kShutdownTimeLimit);

// For main(): `return finishProcess(app.exec());` after the main executor is closed. When every thread
// ended, returns `status` and main returns normally: its own objects, then the static ones, are destroyed
// in order with no other thread left to use them. The application runs no engine body of its own (they
// run in the engine worker, which its client ends at once when the pool's stop is requested), so there it
// always gets that far. A program that runs engine bodies itself (the runner, the benchmarks) may have one
// that did not return in time (a blocking library call that can't be interrupted): then the process ends
// here with `status` through std::quick_exit, after flushing the standard streams, since static destructors
// would tear down library state (Qt's globals, the MIME database, codec tables) under the thread still
// using it. Nothing is lost by skipping them: results of abandoned work are never used, and what the user
// saved (preferences) was written during step 2, which still runs every queued plain job.
int finishProcess(int status, std::chrono::milliseconds timeLimit = kShutdownTimeLimit);

} // namespace quillory

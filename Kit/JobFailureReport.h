// SPDX-License-Identifier: GPL-3.0-or-later
// What a queue does with a job that throws: nothing may cross a thread or the event loop as an exception, so
// the queue catches it, says so on the standard error and goes on with the next job.
#pragma once

#include <functional>

namespace quillory {

// Runs `job`; returns false (after reporting it, naming `queue`) when it threw.
bool runReportingFailure(const std::function<void()>& job, const char* queue) noexcept;

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
#include "JobFailureReport.h"

#include <cstdio>
#include <exception>

namespace quillory {

// Runs one job and turns whatever it throws into a line on standard error and a false result. An
// empty job ends that way too, with std::bad_function_call.
bool runReportingFailure(const std::function<void()>& job, const char* queue) noexcept {
    try {
        job();
        return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quillory: a job on the %s threw: %s\n", queue, error.what());
    } catch (...) {
        std::fprintf(stderr, "quillory: a job on the %s threw a non-standard exception\n", queue);
    }
    return false;
}

} // namespace quillory

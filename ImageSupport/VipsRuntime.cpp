// SPDX-License-Identifier: GPL-3.0-or-later
#include "VipsRuntime.h"

#include "DebugLog.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quillory {
namespace {

void toDebugLog(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer) {
    DebugLog::write(domain != nullptr ? domain : "glib", message != nullptr ? message : "");
}

// Threads per libvips pipeline. Up to four image jobs run at once, and their pipelines are mostly bound
// by a sequential decoder or encoder: past four threads each one adds its own buffers (tens of megabytes a job
// on wide pictures) and no speed. The processors this process may run on count, not all the machine has.
int pipelineThreads() {
    constexpr int kMostThreads = 4;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    int processors = 0;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        processors = CPU_COUNT(&allowed);
    }
    if (processors <= 0) {
        processors = static_cast<int>(std::thread::hardware_concurrency());
    }
    return std::clamp(processors, 1, kMostThreads);
}

} // namespace

void ensureVipsStarted() {
    static std::once_flag started;
    std::call_once(started, [] {
        // Before start-up, which may already warn. Errors stay fatal as GLib makes them.
        g_log_set_handler("VIPS",
                          static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING |
                                                      G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO |
                                                      G_LOG_LEVEL_DEBUG | G_LOG_FLAG_RECURSION),
                          toDebugLog, nullptr);
        if (VIPS_INIT("quillory") != 0) {
            throw std::runtime_error("libvips failed to start");
        }
        vips_cache_set_max(0);
        vips_cache_set_max_mem(0);
        vips_cache_set_max_files(0);
        vips_leak_set(FALSE);
        if (std::getenv("VIPS_CONCURRENCY") == nullptr) {
            vips_concurrency_set(pipelineThreads());
        }
    });
}

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
#include "VipsRuntime.h"

#include "DebugLog.h"

#include <mutex>
#include <stdexcept>

namespace quillory {
namespace {

void toDebugLog(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer) {
    DebugLog::write(domain != nullptr ? domain : "glib", message != nullptr ? message : "");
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
    });
}

} // namespace quillory

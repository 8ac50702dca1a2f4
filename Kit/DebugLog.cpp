// SPDX-License-Identifier: GPL-3.0-or-later
#include "DebugLog.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace quillory::DebugLog {

// Writes tagged lines to standard error while QUILLORY_DEBUG is neither empty nor "0". The
// variable is read again for each message, so a change applies from the next one.
bool enabled() {
    const char* value = std::getenv("QUILLORY_DEBUG");
    return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

void write(std::string_view area, std::string_view message) {
    if (!enabled()) {
        return;
    }
    // Trailing line breaks go because one is added below; otherwise "text\n" would leave a blank
    // line.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.remove_suffix(1);
    }
    const std::string line = "quillory [" + std::string(area) + "] " + std::string(message) + "\n";
    // One write per line, so lines of several threads never interleave.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace quillory::DebugLog

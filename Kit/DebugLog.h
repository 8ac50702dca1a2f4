// SPDX-License-Identifier: GPL-3.0-or-later
// Diagnostics for developers. Libraries we use print warnings about ordinary files (a photo's odd colour
// profile, a PDF's repaired table); a user never needs them, so they come here and are printed only when
// QUILLORY_DEBUG is set in the environment.
#pragma once

#include <string_view>

namespace quillory::DebugLog {

// True when QUILLORY_DEBUG is set to anything but "0" or the empty text.
[[nodiscard]] bool enabled();

// Writes "quillory [area] message" as one line to standard error when enabled; otherwise does nothing.
void write(std::string_view area, std::string_view message);

} // namespace quillory::DebugLog

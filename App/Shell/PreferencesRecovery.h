// SPDX-License-Identifier: GPL-3.0-or-later
// A preferences record that can't be read at all (a damaged file, another program's text) makes the
// application start with the defaults, and the next change would overwrite it. Before that happens a copy of
// the unreadable record is kept beside it, so that nothing the user had is lost without a trace.
#pragma once

#include "Date.h"
#include "KeyValueStore.h"

#include <optional>
#include <string>

namespace quillory::shell {

// When `key` holds a record that does not decode, copies it under "<key>.unreadable-<UTC date and time>"
// and answers that key; otherwise (nothing stored, or a readable record) does nothing.
std::optional<std::string> keepUnreadablePreferences(KeyValueStore& store, const std::string& key, Date now);

} // namespace quillory::shell

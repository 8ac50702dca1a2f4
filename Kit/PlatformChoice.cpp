// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlatformChoice.h"

#include <cstdlib>
#include <string_view>

namespace quillory {

PlatformChoice platformChoiceFromEnvironment() {
    const char* value = std::getenv("QUILLORY_PLATFORM");
    // The null test comes first, since a string_view can't be built from a null pointer. The match
    // is exact: "Null" gives desktop.
    return value != nullptr && std::string_view(value) == "null" ? PlatformChoice::null
                                                                 : PlatformChoice::desktop;
}

} // namespace quillory

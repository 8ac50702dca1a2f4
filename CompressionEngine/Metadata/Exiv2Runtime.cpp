// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Exiv2Runtime.h"

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace quillory {

void ensureExiv2Started() {
    static std::once_flag started;
    std::call_once(started, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        Exiv2::enableBMFF(true);
    });
}

} // namespace quillory

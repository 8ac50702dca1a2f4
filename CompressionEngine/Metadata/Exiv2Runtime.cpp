// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Exiv2Runtime.h"

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace quillory {
namespace {

void lockXmpToolkit(void* data, bool lock) {
    auto* mutex = static_cast<std::recursive_mutex*>(data);
    if (lock) {
        mutex->lock();
    } else {
        mutex->unlock();
    }
}

} // namespace

// The XMP toolkit's namespace registry is shared by every parse; exiv2 serialises access to it only through
// the lock it is given at initialisation. Recursive, because exiv2 may take it again while holding it.
// Never destroyed: parses may run until the process ends.
std::recursive_mutex& exiv2XmpToolkitLock() {
    static std::recursive_mutex& lock = *new std::recursive_mutex;
    return lock;
}

void ensureExiv2Started() {
    static std::once_flag started;
    std::call_once(started, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(lockXmpToolkit, &exiv2XmpToolkitLock());
        Exiv2::enableBMFF(true);
    });
}

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
// exiv2 0.27 needs its XMP toolkit initialised once, with a lock, before threads use it, and BMFF (HEIF/AVIF)
// support switched on; both happen here, once per process. Warnings are muted: a damaged file is judged by
// our code.
#pragma once

#include <mutex>

namespace quillory {

void ensureExiv2Started();

// The lock exiv2 holds around changes of the XMP toolkit's namespace registry (every parse may register the
// namespaces it meets). Code that touches the registry through the toolkit directly holds it too.
[[nodiscard]] std::recursive_mutex& exiv2XmpToolkitLock();

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
// exiv2 0.27 needs its XMP toolkit initialised once before threads use it, and BMFF (HEIF/AVIF) support
// switched on; both happen here, once per process. Warnings are muted: a damaged file is judged by our code.
#pragma once

namespace quillory {

void ensureExiv2Started();

} // namespace quillory

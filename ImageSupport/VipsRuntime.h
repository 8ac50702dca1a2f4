// SPDX-License-Identifier: GPL-3.0-or-later
// Starts libvips once per process, for every engine that decodes or encodes pictures, and owns what libvips
// hands out: every VipsImage and buffer is wrapped at the point it is created, so an early return or an
// exception never leaks a decoded picture. Start-up happens once per process, for all engines together. The
// operation cache is off: it would keep users' files open and hold decoded pixels after a job ends.
#pragma once

#include <vips/vips.h>

#include <memory>

namespace quillory {

struct VipsObjectUnref {
    void operator()(VipsImage* image) const noexcept { g_object_unref(image); }
};
using VipsImageHandle = std::unique_ptr<VipsImage, VipsObjectUnref>;

struct VipsRegionUnref {
    void operator()(VipsRegion* region) const noexcept { g_object_unref(region); }
};

struct GlibFree {
    void operator()(void* memory) const noexcept { g_free(memory); }
};
using VipsBuffer = std::unique_ptr<void, GlibFree>;

// Starts libvips on first use; throws std::runtime_error when it can't start. Its log (warnings about
// ordinary files, such as an unusual colour profile) goes to DebugLog, never to the user's terminal.
void ensureVipsStarted();

} // namespace quillory

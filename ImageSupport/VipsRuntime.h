// SPDX-License-Identifier: GPL-3.0-or-later
// Starts libvips once per process, for every engine that decodes or encodes pictures, and owns what libvips
// hands out: every VipsImage and buffer is wrapped at the point it is created, so an early return or an
// exception never leaks a decoded picture. The function-local once-flag is shared by all engines of a
// program. The operation cache is off: it would keep users' files open and hold decoded pixels after a job
// ends.
#pragma once

#include <vips/vips.h>

#include <memory>
#include <mutex>
#include <stdexcept>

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

inline void ensureVipsStarted() {
    static std::once_flag started;
    std::call_once(started, [] {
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

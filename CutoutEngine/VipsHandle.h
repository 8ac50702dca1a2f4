// SPDX-License-Identifier: GPL-3.0-or-later
// Ownership of libvips objects. Every VipsImage and every buffer that libvips hands out is wrapped here at
// the point it is created, so an early return or exception never leaks a decoded picture.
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

} // namespace quillory

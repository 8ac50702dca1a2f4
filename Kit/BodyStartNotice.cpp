// SPDX-License-Identifier: GPL-3.0-or-later
#include "BodyStartNotice.h"

#include <utility>

namespace quillory {
namespace {

// Keeps one current callback slot per thread; each object points it at its own onStart_ and
// restores the previous slot when destroyed, so nested objects must end in reverse order.
thread_local std::function<void()>* current = nullptr;

} // namespace

BodyStartNotice::BodyStartNotice(std::function<void()> onStart)
    : previous_(current), onStart_(std::move(onStart)) {
    current = &onStart_;
}

BodyStartNotice::~BodyStartNotice() {
    current = previous_;
}

std::function<void()> BodyStartNotice::take() {
    if (current == nullptr) {
        return {};
    }
    // The slot stays installed but empty, so a second take does not fall through to an outer
    // notice.
    return std::exchange(*current, {});
}

} // namespace quillory

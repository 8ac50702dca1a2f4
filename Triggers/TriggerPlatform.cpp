// SPDX-License-Identifier: GPL-3.0-or-later
#include "TriggerPlatform.h"

namespace quillory {

// Stands in for the window system: the setters and simulate calls feed in what a real one would
// report, and the handlers run before the call returns. The drag watcher keeps the latest
// selection count even while stopped, and start() primes the session tracking with it. The hot key
// grabber maps identifiers to combinations, and presses and losses look them up by combination.
void FixedScreenSnapshotProvider::setScreens(std::vector<ScreenSnapshot> screens, YUpSpace space) {
    screens_ = std::move(screens);
    space_ = space;
    if (auto handler = onChange_) {
        handler();
    }
}

void NullDragWatcher::start() {
    // A repeated start() must not prime again, or the count of a drag already under way would
    // become the baseline.
    if (running_) {
        return;
    }
    running_ = true;
    primeWith(changeCount_);
}

void NullDragWatcher::simulateDragged(Point p, double time, std::uint64_t changeCount, bool carriesFiles,
                                      bool ownSource) {
    // Recorded before the running check, so a selection made while stopped counts as old after
    // start().
    changeCount_ = changeCount;
    if (running_) {
        handleDragged(p, time, changeCount, carriesFiles, ownSource);
    }
}

void NullDragWatcher::simulateMouseUp(Point p, std::uint64_t changeCount) {
    changeCount_ = changeCount;
    if (running_) {
        handleMouseUp(p, changeCount);
    }
}

void NullDragWatcher::simulateButtonPressed(Point p) {
    if (running_) {
        handleButtonPressed(p);
    }
}

void NullDragWatcher::simulateButtonsReleased(Point p) {
    if (running_) {
        handleButtonsReleased(p);
    }
}

bool NullHotKeyGrabber::grab(std::uint32_t id, const HotKeyCombination& combination) {
    if (refusing_) {
        return false;
    }
    grabbed_[id] = combination;
    return true;
}

void NullHotKeyGrabber::ungrab(std::uint32_t id) {
    grabbed_.erase(id);
}

void NullHotKeyGrabber::simulateLoss(const HotKeyCombination& combination) {
    std::vector<std::uint32_t> ids;
    for (const auto& [id, grabbed] : grabbed_) {
        if (grabbed == combination) {
            ids.push_back(id);
        }
    }
    // Every match leaves the table before the first handler runs, so a handler may grab or ungrab
    // without disturbing a loop over it.
    for (const auto id : ids) {
        grabbed_.erase(id);
    }
    for (const auto id : ids) {
        if (auto handler = onLoss_) {
            handler(id);
        }
    }
}

void NullHotKeyGrabber::simulatePress(const HotKeyCombination& combination) {
    std::vector<std::uint32_t> ids;
    for (const auto& [id, grabbed] : grabbed_) {
        if (grabbed == combination) {
            ids.push_back(id);
        }
    }
    for (const auto id : ids) {
        if (auto handler = onPress_) {
            handler(id);
        }
    }
}

// A null `screens` is replaced here, since screens() dereferences the pointer without a check.
NullTriggerPlatform::NullTriggerPlatform(std::unique_ptr<ScreenSnapshotProvider> screens)
    : hotKeys_(std::make_unique<NullHotKeyGrabber>()),
      screens_(screens ? std::move(screens) : std::make_unique<FixedScreenSnapshotProvider>()) {}

std::unique_ptr<GlobalDragWatcher> NullTriggerPlatform::makeDragWatcher(ShakeSensitivity sensitivity) {
    return std::make_unique<NullDragWatcher>(sensitivity);
}

} // namespace quillory

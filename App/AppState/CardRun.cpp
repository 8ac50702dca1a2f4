// SPDX-License-Identifier: GPL-3.0-or-later
#include "CardRun.h"

namespace quillory {

// Gathers results and progress under one mutex and posts a single wake-up until the batch is
// taken.
void RunMailbox::deliver(Arrival arrival) {
    std::lock_guard lock(mutex_);
    pending_.arrivals.push_back(std::move(arrival));
    wakeLocked();
}

void RunMailbox::reportProgress(double fraction) {
    std::lock_guard lock(mutex_);
    pending_.progress = fraction;
    wakeLocked();
}

void RunMailbox::wakeLocked() {
    if (wakePosted_) {
        return;
    }
    wakePosted_ = true;
    main_.post(wake_); // queues only; never runs inline
}

RunMailbox::Batch RunMailbox::take() {
    std::lock_guard lock(mutex_);
    // Reset under the lock that also empties the batch, so a later arrival posts a new wake-up.
    wakePosted_ = false;
    Batch batch = std::move(pending_);
    pending_ = {};
    return batch;
}

} // namespace quillory

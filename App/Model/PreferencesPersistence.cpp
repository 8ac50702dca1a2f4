// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreferencesPersistence.h"

namespace quillory {

// Passes preferences to the disk through one pending slot and a writing flag, both guarded by the
// mutex. A save fills the slot and posts a job only when none is writing; the job empties the slot
// until nothing is left. The job shares ownership of this state, so it may outlive the store.
BackgroundPreferencesStore::BackgroundPreferencesStore(PreferencesStore store, Executor& writer)
    : shared_(std::make_shared<Shared>(std::move(store))), writer_(writer) {}

QuilloryPreferences BackgroundPreferencesStore::load() {
    return shared_->store.load();
}

void BackgroundPreferencesStore::save(const QuilloryPreferences& preferences) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->pending = preferences;
        if (shared_->writing) {
            return; // the running writer picks the newest record up when it is done
        }
        shared_->writing = true;
    }
    writer_.post([shared = shared_] { writePending(shared); });
}

void BackgroundPreferencesStore::writePending(const std::shared_ptr<Shared>& shared) {
    for (;;) {
        QuilloryPreferences next;
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->pending) {
                // Cleared under the lock that found the slot empty, so a save arriving now posts a
                // new job.
                shared->writing = false;
                return;
            }
            next = std::move(*shared->pending);
            shared->pending.reset();
        }
        shared->store.save(next);
    }
}

} // namespace quillory

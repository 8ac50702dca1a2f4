// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreferencesStore.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>

namespace quillory {

// Keeps the preferences as JSON under one key and merges background saves. A background save
// leaves the newest value in the shared PendingSave and starts a write only if none is scheduled;
// writePending takes the value out and stores it through a temporary store. A queued job shares
// ownership of PendingSave, so it doesn't depend on the store that posted it. `writing` is taken
// before `mutex`, and `mutex` is free again during the file write, so leaving a new value needn't
// wait for the disk.
struct PreferencesStore::PendingSave {
    std::mutex mutex;
    std::optional<QuilloryPreferences> latest;
    bool scheduled = false;
    std::mutex writing; // one write at a time, each taking the latest value once it may write
};

PreferencesStore::PreferencesStore(std::shared_ptr<KeyValueStore> defaults, std::string key)
    : defaults_(std::move(defaults)), key_(std::move(key)), pending_(std::make_shared<PendingSave>()) {}

PreferencesStore::PreferencesStore(std::shared_ptr<KeyValueStore> defaults, std::string key, Executor& writer)
    : defaults_(std::move(defaults)), key_(std::move(key)), writer_(&writer),
      pending_(std::make_shared<PendingSave>()) {}

QuilloryPreferences PreferencesStore::load() const {
    const std::optional<std::string> bytes = defaults_->data(key_);
    if (!bytes) {
        return {};
    }
    // Covers text that isn't JSON as well as JSON of the wrong shape, since the library's parse
    // and type errors share this base class.
    try {
        return nlohmann::json::parse(*bytes).get<QuilloryPreferences>();
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

void PreferencesStore::saveInBackground(const QuilloryPreferences& preferences) const {
    {
        std::lock_guard lock(pending_->mutex);
        pending_->latest = preferences;
        if (pending_->scheduled) {
            return; // the write already waiting takes this value
        }
        pending_->scheduled = true;
    }
    if (writer_ == nullptr) {
        writePending(defaults_, key_, *pending_);
        return;
    }
    // A plain job, not cancellable work: a pool that shuts down still runs it.
    writer_->post(
        [defaults = defaults_, key = key_, pending = pending_] { writePending(defaults, key, *pending); });
}

void PreferencesStore::flush() const {
    writePending(defaults_, key_, *pending_);
}

void PreferencesStore::writePending(const std::shared_ptr<KeyValueStore>& defaults, const std::string& key,
                                    PendingSave& pending) {
    // Must come before the value is taken: if two threads took their values first and then waited
    // here, the older value could be written last and win.
    std::lock_guard writing(pending.writing);
    std::optional<QuilloryPreferences> value;
    {
        std::lock_guard lock(pending.mutex);
        value.swap(pending.latest);
        // Cleared under the same lock as the swap, so a save that arrives later posts a new job
        // and doesn't rely on one that already has its value.
        pending.scheduled = false;
    }
    // Empty when a flush wrote the value before the queued job got to run; the job then does
    // nothing.
    if (value) {
        PreferencesStore(defaults, key).save(*value);
    }
}

void PreferencesStore::save(const QuilloryPreferences& preferences) const {
    std::string bytes;
    // dump() throws on text that isn't valid UTF-8; nothing is written then.
    try {
        bytes = nlohmann::json(preferences).dump();
    } catch (const nlohmann::json::exception&) {
        return;
    }
    (void)defaults_->setData(key_, bytes);
}

} // namespace quillory

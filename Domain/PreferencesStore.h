// SPDX-License-Identifier: GPL-3.0-or-later
// Loads and saves the preferences record under one key. Loading never fails and saving never reports.
// Saving from the GUI thread goes through saveInBackground(): every save is a synced file write, so it runs
// on a writer executor, and saves issued while one is waiting collapse into one write of the latest value.
#pragma once

#include "Executor.h"
#include "KeyValueStore.h"
#include "QuilloryPreferences.h"

#include <memory>
#include <string>

namespace quillory {

class PreferencesStore {
public:
    static constexpr const char* kDefaultKey = "preferences.v1";

    PreferencesStore(std::shared_ptr<KeyValueStore> defaults, std::string key);
    // With a writer for saveInBackground(), which must outlive the store's pending saves.
    PreferencesStore(std::shared_ptr<KeyValueStore> defaults, std::string key, Executor& writer);

    // The stored record, or the default record when nothing (or nothing decodable) is stored.
    [[nodiscard]] QuilloryPreferences load() const;
    // Replaces the stored record; a failure leaves the previous one in place.
    void save(const QuilloryPreferences& preferences) const;
    // Returns at once; the record is written on the writer (or, without one, at once). The latest value
    // wins. On the shared pool a pending write still runs while the pool shuts down.
    void saveInBackground(const QuilloryPreferences& preferences) const;
    // Writes a pending background save now, on the calling thread, after any write in progress.
    void flush() const;

    [[nodiscard]] const std::string& key() const { return key_; }

private:
    struct PendingSave;
    static void writePending(const std::shared_ptr<KeyValueStore>& defaults, const std::string& key,
                             PendingSave& pending);

    std::shared_ptr<KeyValueStore> defaults_;
    std::string key_;
    Executor* writer_ = nullptr;
    std::shared_ptr<PendingSave> pending_;
};

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
// Where the app state's preferences come from and go to. Loading happens once, when the app state is made;
// saving returns at once and writes off the caller's thread, so a settings switch never waits for the disk.
#pragma once

#include "PreferencesStore.h"
#include "QuilloryPreferences.h"

namespace quillory {

class PreferencesPersistence {
public:
    virtual ~PreferencesPersistence() = default;
    [[nodiscard]] virtual QuilloryPreferences load() = 0;
    // Returns at once. When several saves wait, only the newest is written.
    virtual void save(const QuilloryPreferences& preferences) = 0;
};

// The preferences record of a PreferencesStore, saved in the background by the store's writer.
class StoredPreferences final : public PreferencesPersistence {
public:
    // `store` should be made with a writer (the shared thread pool); without one it writes on the caller.
    explicit StoredPreferences(PreferencesStore store) : store_(std::move(store)) {}

    [[nodiscard]] QuilloryPreferences load() override { return store_.load(); }
    void save(const QuilloryPreferences& preferences) override { store_.saveInBackground(preferences); }
    // Writes a save still waiting, on the calling thread (when quitting).
    void flush() { store_.flush(); }

private:
    PreferencesStore store_;
};

} // namespace quillory

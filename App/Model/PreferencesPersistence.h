// SPDX-License-Identifier: GPL-3.0-or-later
// Where the model's preferences come from and go to. Loading happens once, when the model is made; saving
// returns at once and writes off the caller's thread, so a settings switch never waits for the disk.
#pragma once

#include "Executor.h"
#include "PreferencesStore.h"
#include "QuilloryPreferences.h"

#include <memory>
#include <mutex>
#include <optional>

namespace quillory {

class PreferencesPersistence {
public:
    virtual ~PreferencesPersistence() = default;
    [[nodiscard]] virtual QuilloryPreferences load() = 0;
    // Saves are applied in call order; when several wait, only the newest is written.
    virtual void save(const QuilloryPreferences& preferences) = 0;
};

// A PreferencesStore whose writes run on `writer` (a worker pool), one at a time, newest first.
class BackgroundPreferencesStore final : public PreferencesPersistence {
public:
    BackgroundPreferencesStore(PreferencesStore store, Executor& writer);

    [[nodiscard]] QuilloryPreferences load() override;
    void save(const QuilloryPreferences& preferences) override;

private:
    struct Shared {
        explicit Shared(PreferencesStore store) : store(std::move(store)) {}
        PreferencesStore store;
        std::mutex mutex;
        std::optional<QuilloryPreferences> pending;
        bool writing = false;
    };
    static void writePending(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    Executor& writer_;
};

} // namespace quillory

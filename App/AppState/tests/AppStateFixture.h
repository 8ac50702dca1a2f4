// SPDX-License-Identifier: GPL-3.0-or-later
// The app state in a test: a manual main executor and a manual pool, a manual clock, a staging
// workspace and engines that answer only when the test says so ("input 2, then 0, then 1"; FakeEngines.h),
// sounds and clipboard that record what they were given.
#pragma once

#include "AppState.h"
#include "FakeAppServices.h"
#include "FakeEngines.h"
#include "FakeStaging.h"
#include "MemoryPreferences.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillory::test {

// The app state releases a session only deferred: a drag out of the island may still be reading its files.
class FixtureStaging final : public FakeStaging {
public:
    using FakeStaging::FakeStaging;
    void release(const std::filesystem::path& session, bool deferForDrag,
                 std::function<void()> done) override {
        EXPECT_TRUE(deferForDrag);
        FakeStaging::release(session, deferForDrag, std::move(done));
    }
};

class RecordingSounds final : public SoundPlayer {
public:
    void play(std::string_view name, float volume) override {
        sounds.emplace_back(std::string(name), volume);
    }
    std::vector<std::pair<std::string, float>> sounds;
};

class RecordingClipboard final : public TextClipboard {
public:
    void setText(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

class AppStateFixture : public ::testing::Test {
protected:
    AppStateFixture() { makeAppState(); }

    void makeAppState() {
        appState.reset();
        AppState::Dependencies dependencies;
        dependencies.services = services;
        dependencies.engines = Engines{engines, engines, engines, engines};
        dependencies.staging = staging;
        dependencies.preferencesStore = preferences;
        dependencies.files = std::make_shared<PooledFileWork>(pool);
        dependencies.feedback = std::make_shared<Feedback>(cues);
        dependencies.clipboard = clipboard;
        dependencies.mainExecutor = &main;
        dependencies.pool = &pool;
        dependencies.scheduler = &scheduler;
        appState = std::make_unique<AppState>(std::move(dependencies));
        QObject::connect(appState.get(), &AppState::contentChanged, [this] { ++contentChanges; });
    }

    // Runs the main thread and the pool until both are idle.
    void settle() {
        while (pool.runAll() + main.runAll() > 0) {
        }
    }

    // A path for a file that the test never creates (its kind follows from its extension).
    [[nodiscard]] std::filesystem::path file(const std::string& name) const {
        return folder.path() / "in" / name;
    }

    ResultCard& onlyCard() {
        EXPECT_EQ(appState->cardCount(), 1u);
        return *appState->card(appState->cardIDs().at(0));
    }
    ResultCard& cardAt(std::size_t index) { return *appState->card(appState->cardIDs().at(index)); }

    // Drops files and lets the card appear.
    ResultCard& drop(std::vector<std::filesystem::path> urls, const DropTarget& target,
                     std::optional<Uuid> previous = std::nullopt) {
        appState->handleDrop(std::move(urls), target, previous);
        settle();
        return cardAt(0);
    }

    [[nodiscard]] std::vector<std::string> soundNames() const {
        std::vector<std::string> names;
        for (const auto& [name, volume] : cues->sounds) {
            names.push_back(name);
        }
        return names;
    }

    TestFolder folder;
    ManualExecutor main;
    ManualExecutor pool;
    ManualScheduler scheduler;
    std::shared_ptr<FixtureStaging> staging = std::make_shared<FixtureStaging>(folder.path() / "Staging");
    std::shared_ptr<FakeEngines> engines = std::make_shared<FakeEngines>();
    std::shared_ptr<RecordingSounds> cues = std::make_shared<RecordingSounds>();
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    std::shared_ptr<FakeAppServices> services = std::make_shared<FakeAppServices>();
    std::unique_ptr<AppState> appState;
    int contentChanges = 0;
};

} // namespace quillory::test

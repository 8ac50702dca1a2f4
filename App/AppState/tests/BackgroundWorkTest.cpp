// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackgroundFileWork.h"
#include "KeyValueStore.h"
#include "PreferencesPersistence.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

using namespace quillory;
using namespace quillory::test;

namespace {

// Counts the writes that reach the store.
class CountingStore final : public KeyValueStore {
public:
    [[nodiscard]] std::optional<std::string> data(const std::string& key) const override {
        return memory.data(key);
    }
    bool setData(const std::string& key, const std::string& bytes) override {
        ++writes;
        return memory.setData(key, bytes);
    }
    MemoryKeyValueStore memory;
    int writes = 0;
};

} // namespace

TEST(StoredPreferences, SavesOffTheCallersThreadNewestFirst) {
    auto store = std::make_shared<CountingStore>();
    // Queued work waits here until runAll, which lets the test look at the store between a save
    // and its write.
    ManualExecutor writer;
    StoredPreferences preferences(PreferencesStore(store, PreferencesStore::kDefaultKey, writer));

    QuilloryPreferences first;
    first.soundEffectsEnabled = false;
    QuilloryPreferences second = first;
    second.renameMode = RenameMode::inPlace;
    preferences.save(first);
    preferences.save(second);
    EXPECT_EQ(store->writes, 0); // nothing on the caller's thread
    writer.runAll();
    EXPECT_EQ(store->writes, 1); // the newest record only
    EXPECT_EQ(preferences.load(), second);

    // The queue has drained by now, so this save needs a write of its own: the count goes from 1
    // to 2. Merging may drop a record that was overtaken while waiting, but not a later one.
    preferences.save(first);
    writer.runAll();
    EXPECT_EQ(store->writes, 2);
    EXPECT_EQ(preferences.load(), first);
}

TEST(PooledFileWork, InspectsInOrderAndDeletesOnlyFiles) {
    TestFolder folder;
    const auto pdf = folder.write("doc.pdf", std::string(300, 'p'));
    // A directory named like a picture, so that a deletion going by the extension alone would be
    // caught.
    const auto kept = folder.path() / "folder.png";
    std::filesystem::create_directories(kept);
    ManualExecutor pool;
    PooledFileWork files(pool);

    std::vector<BackgroundFileWork::Facts> facts;
    // The callback fills a local by reference, so the pool has to run before this test returns.
    // Facts come back by position: index 1 belongs to missing.mov and index 3 to noext.
    files.inspect({pdf, folder / "missing.mov", kept, folder / "noext"}, true,
                  [&](std::vector<BackgroundFileWork::Facts> result) { facts = std::move(result); });
    EXPECT_TRUE(facts.empty());
    pool.runAll();
    ASSERT_EQ(facts.size(), 4u);
    EXPECT_EQ(facts[0], (BackgroundFileWork::Facts{MediaKind::pdf, 300}));
    EXPECT_EQ(facts[1].kind, MediaKind::video); // a vanished file still has a kind by its name
    EXPECT_EQ(facts[1].bytes, 0);
    EXPECT_EQ(facts[3].kind, MediaKind::other);

    // One call mixes a file, a directory and a path that does not exist; the last two must not
    // keep the file from going.
    files.removeFiles({pdf, kept, folder / "missing.mov"});
    EXPECT_TRUE(std::filesystem::exists(pdf));
    pool.runAll();
    EXPECT_FALSE(std::filesystem::exists(pdf));
    EXPECT_TRUE(std::filesystem::is_directory(kept)); // a folder is never removed
}

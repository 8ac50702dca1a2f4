// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineProtocols.h"
#include "KeyValueStore.h"
#include "PreferencesStore.h"
#include "TestFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

using namespace quillory;

namespace {

// Puts the raw bytes into a new in-memory store and reads them through the real load(), so each
// case takes the same path as a stored record and nothing carries over from the case before.
QuilloryPreferences loadFrom(const std::string& bytes) {
    auto store = std::make_shared<MemoryKeyValueStore>();
    store->setData(PreferencesStore::kDefaultKey, bytes);
    return PreferencesStore(store, PreferencesStore::kDefaultKey).load();
}

} // namespace

// Damage is contained at different levels. An unknown sensitivity or rename text loses only its
// own field, and an incomplete beautifyConfig loses that whole group. A wrong type in a Boolean, a
// zone member or the version, or a date out of range, loses the record.
TEST(Preferences, TolerantDecoding) {
    const QuilloryPreferences defaults;
    struct Case {
        const char* name;
        const char* json;
        // Each case states only how the result differs from the defaults, so an empty function
        // means that the defaults come back unchanged.
        std::function<void(QuilloryPreferences&)> expect; // applied to the defaults
    };
    // A record below version 2, or without a version, has both side edges turned off but keeps its
    // notch setting. Where a whole record must fail, "hapticsEnabled":false stands beside the bad
    // value: it would show up in the result if only the bad field had been dropped.
    const Case cases[] = {
        {"empty object", "{}", [](auto&) {}},
        {"not JSON", "{not json", [](auto&) {}},
        {"not an object", "[1,2]", [](auto&) {}},
        {"old record turns edges off",
         R"({"schemaVersion":1,"triggerZones":{"notch":false,"leftEdge":true,"rightEdge":true}})",
         [](auto& p) { p.triggerZones.notch = false; }},
        {"no version counts as old", R"({"triggerZones":{"leftEdge":true,"rightEdge":true}})", [](auto&) {}},
        {"current record keeps edges",
         R"({"schemaVersion":2,"triggerZones":{"notch":true,"leftEdge":true,"rightEdge":true}})",
         [](auto& p) { p.triggerZones = {true, true, true}; }},
        {"missing zone members", R"({"schemaVersion":2,"triggerZones":{"leftEdge":true}})",
         [](auto& p) { p.triggerZones = {true, true, false}; }},
        {"null zone members", R"({"schemaVersion":2,"triggerZones":{"notch":null,"leftEdge":true}})",
         [](auto& p) { p.triggerZones = {true, true, false}; }},
        {"unknown sensitivity keeps other fields", R"({"shakeSensitivity":"wild","hapticsEnabled":false})",
         [](auto& p) { p.hapticsEnabled = false; }},
        {"known sensitivity", R"({"shakeSensitivity":"high"})",
         [](auto& p) { p.shakeSensitivity = ShakeSensitivity::high; }},
        {"text in a Boolean fails the record", R"({"soundEffectsEnabled":"yes","hapticsEnabled":false})",
         [](auto&) {}},
        {"wrong zone member type fails the record", R"({"triggerZones":{"notch":1},"hapticsEnabled":false})",
         [](auto&) {}},
        {"text version fails the record", R"({"schemaVersion":"2","hapticsEnabled":false})", [](auto&) {}},
        {"bad rename fields fall back", R"({"renameMode":5,"renameLanguage":"klingon","hasCompletedOnboarding":true})",
         [](auto& p) { p.hasCompletedOnboarding = true; }},
        {"in-place rename", R"({"renameMode":"inPlace","renameLanguage":"chinese"})",
         [](auto& p) {
             // These are the stored spellings of both fields. In the case above, the number 5 and
             // "klingon" leave both at their defaults while the onboarding flag is still read.
             p.renameMode = RenameMode::inPlace;
             p.renameLanguage = RenameLanguagePreference::chinese;
         }},
        {"partial beautify config falls back whole",
         R"({"beautifyConfig":{"presetID":"x","aspectRatio":"square1x1","cornerRadiusLevel":"small","paddingRatio":0.3}})",
         [](auto&) {}},
        {"cut-out options decode",
         R"({"cutoutOptions":{"trimTransparentEdges":false,"paddingRatio":0.1,"solidWhiteBackground":true}})",
         [](auto& p) { p.cutoutOptions = {false, 0.1, true}; }},
        // Numbers beyond their valid range are brought to its nearest end when read.
        {"padding and shadow far beyond their ranges",
         R"({"beautifyConfig":{"presetID":"x","aspectRatio":"square1x1","cornerRadiusLevel":"small",)"
         R"("paddingRatio":1e308,"shadowIntensity":-4},)"
         R"("cutoutOptions":{"trimTransparentEdges":true,"paddingRatio":1e308,"solidWhiteBackground":false}})",
         [](auto& p) {
             // The padding of 1e308 comes down to 0.5 and the shadow of -4 goes up to 0. The
             // cut-out padding has the same upper end.
             p.beautifyConfig = {"x", BeautifyAspectRatio::square1x1, CornerRadiusLevel::small, 0.5, 0};
             p.cutoutOptions.paddingRatio = 0.5;
         }},
        {"negative padding, shadow above full strength",
         R"({"beautifyConfig":{"presetID":"x","aspectRatio":"auto","cornerRadiusLevel":"large",)"
         R"("paddingRatio":-0.2,"shadowIntensity":7},)"
         R"("cutoutOptions":{"trimTransparentEdges":true,"paddingRatio":-1,"solidWhiteBackground":false}})",
         [](auto& p) {
             // At the other ends, padding of -0.2 and -1 becomes 0 and a shadow of 7 becomes 1.
             p.beautifyConfig = {"x", BeautifyAspectRatio::automatic, CornerRadiusLevel::large, 0, 1};
             p.cutoutOptions.paddingRatio = 0;
         }},
        {"null values are absent", R"({"silenceDuringFullScreen":null,"triggersPausedUntil":null})", [](auto&) {}},
        {"pause date", R"({"triggersPausedUntil":0})",
         [](auto& p) { p.triggersPausedUntil = Date(std::chrono::seconds(978'307'200)); }},
        {"absurd pause date fails the record", R"({"triggersPausedUntil":1e300,"hapticsEnabled":false})",
         [](auto&) {}},
        {"unknown keys are ignored", R"({"futureSetting":[1,2,3],"schemaVersion":7})", [](auto&) {}},
    };
    for (const auto& c : cases) {
        // Each case changes its own copy, so the defaults stay intact for the next one.
        QuilloryPreferences expected = defaults;
        c.expect(expected);
        // Comparing whole records also catches a field that changed without being named in the
        // case.
        EXPECT_EQ(loadFrom(c.json), expected) << c.name;
    }
}

TEST(Preferences, SaveThenLoadGivesAnEqualRecordAtVersionTwo) {
    auto store = std::make_shared<MemoryKeyValueStore>();
    const PreferencesStore preferences(store, PreferencesStore::kDefaultKey);
    // Nothing has been stored yet, and load() answers with the defaults instead of failing.
    EXPECT_EQ(preferences.load(), QuilloryPreferences{});

    QuilloryPreferences changed;
    // The edges are on for a reason: if save() left out the version or wrote an old one, load()
    // would turn them off and the comparison would fail.
    changed.triggerZones = {false, true, true};
    changed.shakeSensitivity = ShakeSensitivity::off;
    changed.renameMode = RenameMode::inPlace;
    changed.beautifyConfig.presetID = "paper_sand";
    changed.triggersPausedUntil = Date(std::chrono::seconds(1'800'000'000));
    preferences.save(changed);
    EXPECT_EQ(preferences.load(), changed);

    // The stored text is parsed directly, so a spelling that is wrong in both saving and loading
    // cannot go unnoticed.
    const auto stored = nlohmann::json::parse(*store->data(PreferencesStore::kDefaultKey));
    EXPECT_EQ(stored.at("schemaVersion"), 2);
    EXPECT_EQ(stored.at("renameMode"), "inPlace");
    // Stored dates count seconds from a point 978,307,200 seconds after the zero of Date. Here
    // 1,800,000,000 is stored as 821,692,800, and a stored 0 reads back as 978,307,200.
    EXPECT_DOUBLE_EQ(stored.at("triggersPausedUntil").get<double>(), 1'800'000'000.0 - 978'307'200.0);
    // Clearing the date must remove its key from the next saved record, not leave the old value or
    // a null.
    changed.triggersPausedUntil.reset();
    preferences.save(changed);
    EXPECT_FALSE(nlohmann::json::parse(*store->data(PreferencesStore::kDefaultKey)).contains("triggersPausedUntil"));
}

// Every key, default and stored spelling at once: records written by earlier versions must read the same, so
// none of them may drift.
TEST(Preferences, DefaultRecordKeepsItsStoredForm) {
    // There is no triggersPausedUntil here because an unset pause is not written. The order of
    // keys does not matter, since JSON objects compare by content.
    const auto expected = nlohmann::json::parse(R"({
        "schemaVersion": 2,
        "triggerZones": {"notch": true, "leftEdge": false, "rightEdge": false},
        "shakeSensitivity": "normal",
        "soundEffectsEnabled": true,
        "hapticsEnabled": true,
        "globalHotkeyEnabled": true,
        "renameMode": "safeCopy",
        "renameLanguage": "automatic",
        "cutoutOptions": {"trimTransparentEdges": true, "paddingRatio": 0.04, "solidWhiteBackground": false},
        "beautifyConfig": {"presetID": "aurora_indigo", "aspectRatio": "auto", "cornerRadiusLevel": "medium",
                           "paddingRatio": 0.12, "shadowIntensity": 0.65},
        "hasCompletedOnboarding": false,
        "silenceDuringFullScreen": true
    })");
    // Encoding catches a key that was added, renamed or given a new default; decoding on the next
    // line shows that the same text still gives the default record.
    EXPECT_EQ(nlohmann::json(QuilloryPreferences{}), expected);
    EXPECT_EQ(expected.get<QuilloryPreferences>(), QuilloryPreferences{});
}

TEST(Preferences, PauseEndsExactlyAtItsMoment) {
    QuilloryPreferences preferences;
    const Date until(std::chrono::seconds(2'000'000'000));
    // With no pause set, no moment counts as paused.
    EXPECT_FALSE(preferences.triggersArePaused(until));
    preferences.triggersPausedUntil = until;
    // The end is exclusive: at the moment itself the triggers are active again, and one second
    // earlier they are still paused.
    EXPECT_FALSE(preferences.triggersArePaused(until));
    EXPECT_TRUE(preferences.triggersArePaused(until - std::chrono::seconds(1)));
    // The automatic setting yields no code at all, so callers must handle the empty case.
    EXPECT_EQ(languageCode(RenameLanguagePreference::automatic), std::nullopt);
    EXPECT_EQ(languageCode(RenameLanguagePreference::english), "en");
    EXPECT_EQ(languageCode(RenameLanguagePreference::chinese), "zh");
    EXPECT_TRUE((TriggerZones{false, false, false}).isEmpty());
}

TEST(FileKeyValueStore, ReplacesAtomicallyAndRefusesKeysThatAreNotPlainNames) {
    const test::TestFolder folder;
    // The folder does not exist yet. Reading from it gives no value, and the first write has to
    // create it.
    FileKeyValueStore store(folder / "config");
    EXPECT_EQ(store.data("preferences.v1"), std::nullopt);
    EXPECT_TRUE(store.setData("preferences.v1", "{\"a\":1}"));
    // Writing an existing key again must succeed and replace the whole value.
    EXPECT_TRUE(store.setData("preferences.v1", "{\"a\":2}"));
    EXPECT_EQ(store.data("preferences.v1"), "{\"a\":2}");
    // Only the value file remains: no temporary left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "config"), {}), 1);
    // A key becomes part of a file name, so separators, a leading dot, spaces and an empty key are
    // refused for reading as well as writing. A dot inside, as in "preferences.v1", is allowed.
    for (const char* key : {"../escape", "a/b", ".hidden", "", "name with space"}) {
        EXPECT_FALSE(store.setData(key, "x")) << key;
        EXPECT_EQ(store.data(key), std::nullopt) << key;
    }
    // Joined to the config folder, "../escape" would have landed one level up, beside it.
    EXPECT_FALSE(std::filesystem::exists(folder / "escape.json"));
}

TEST(FileKeyValueStore, AnUnwritableFolderLosesNothingAndRaisesNothing) {
    const test::TestFolder folder;
    // A plain file stands where a parent folder is needed, so creating "config" fails for every
    // user. Permission bits would not stop the superuser.
    folder.write("blocker", "a file where the folder should be");
    const auto store = std::make_shared<FileKeyValueStore>(folder / "blocker" / "config");
    const PreferencesStore preferences(store, PreferencesStore::kDefaultKey);
    QuilloryPreferences changed;
    changed.hapticsEnabled = false;
    // save() does not raise the store's failure. The next load() finds nothing stored and returns
    // the defaults, not the unsaved change.
    EXPECT_NO_THROW(preferences.save(changed));
    EXPECT_EQ(preferences.load(), QuilloryPreferences{});
}

TEST(UnrestrictedFileRenameAccess, AnswersForWritableFoldersAndPassesResultsThrough) {
    const test::TestFolder folder;
    const UnrestrictedFileRenameAccess access;
    EXPECT_TRUE(access.canRenameInPlace(folder.path()));
    EXPECT_FALSE(access.canRenameInPlace(folder / "missing"));
    // A plain file is refused even though it can be written: the question is about a folder whose
    // entries can be renamed.
    EXPECT_FALSE(access.canRenameInPlace(folder.write("file", "x")));
    if (::geteuid() != 0) { // permission bits do not bind the superuser
        std::filesystem::create_directory(folder / "readonly");
        // Read and execute allow listing and entering the folder, but renaming an entry needs
        // write permission on the folder itself.
        std::filesystem::permissions(folder / "readonly", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_exec);
        EXPECT_FALSE(access.canRenameInPlace(folder / "readonly"));
    }
    // withAccess runs the function without first checking the folder, so even a missing one gives
    // back the 7. An exception passes through in the same way.
    EXPECT_EQ(access.withAccess(folder / "missing", [] { return 7; }), 7);
    EXPECT_THROW(access.withAccess(folder.path(), []() -> int { throw QuilloryError::nothingToUndo(); }),
                 QuilloryError);
}

namespace {

// Counts the writes that reach the store.
class CountingStore final : public KeyValueStore {
public:
    [[nodiscard]] std::optional<std::string> data(const std::string& key) const override {
        return inner.data(key);
    }
    bool setData(const std::string& key, const std::string& bytes) override {
        // Counted before the inner store is called, so an attempt counts whatever its result.
        ++writes;
        return inner.setData(key, bytes);
    }
    MemoryKeyValueStore inner;
    // Atomic because a background save may reach the store from a pool thread.
    std::atomic<int> writes{0};
};

// The preset name serves as a label that tells one save from another.
QuilloryPreferences withPresetID(const std::string& id) {
    QuilloryPreferences preferences;
    preferences.beautifyConfig.presetID = id;
    return preferences;
}

} // namespace

TEST(Preferences, BackgroundSavesCollapseIntoOneWriteOfTheLatestValue) {
    auto store = std::make_shared<CountingStore>();
    // Jobs wait in this executor until runAll(), which lets the test look at the state between a
    // request and its write.
    ManualExecutor writer;
    const PreferencesStore preferences(store, PreferencesStore::kDefaultKey, writer);
    for (const char* id : {"paper_sand", "mesh_ocean", "aurora_indigo"}) {
        preferences.saveInBackground(withPresetID(id));
    }
    EXPECT_EQ(store->writes.load(), 0) << "nothing is written on the caller's thread";
    // Three requests share one queued job. Later values replace the pending one, so the job writes
    // only the last.
    EXPECT_EQ(writer.pendingCount(), 1u);
    writer.runAll();
    EXPECT_EQ(store->writes.load(), 1);
    EXPECT_EQ(preferences.load(), withPresetID("aurora_indigo"));

    // flush() writes what is pending now; the queued job then finds nothing left.
    preferences.saveInBackground(withPresetID("paper_sand"));
    // flush() writes on the calling thread, without waiting for the executor.
    preferences.flush();
    EXPECT_EQ(preferences.load(), withPresetID("paper_sand"));
    writer.runAll();
    preferences.flush();
    // One write came from the first runAll() and one from flush(). The job left in the queue and
    // the second flush() had nothing pending and added none.
    EXPECT_EQ(store->writes.load(), 2);
}

TEST(Preferences, ASaveIssuedBeforeQuitReachesTheStoreWhileThePoolShutsDown) {
    auto store = std::make_shared<CountingStore>();
    // A single thread is essential: with a second one, the save could run while the first is still
    // held up.
    ThreadPool pool(1);
    const PreferencesStore preferences(store, PreferencesStore::kDefaultKey, pool);
    // The pool's only thread is busy, so the write is still queued when shutdown begins.
    std::atomic<bool> release{false};
    pool.post([&] {
        while (!release.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    preferences.saveInBackground(withPresetID("paper_sand"));
    // shutdown() waits for queued work, so it gets a thread of its own. Called here before release
    // is set, it would wait on a job that cannot end.
    std::thread quitting([&] { EXPECT_TRUE(pool.shutdown(std::chrono::seconds(60))); });
    release = true;
    // Joining first ensures that shutdown has returned before the store is read.
    quitting.join();
    EXPECT_EQ(preferences.load(), withPresetID("paper_sand"));
}

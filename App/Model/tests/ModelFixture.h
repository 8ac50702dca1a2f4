// SPDX-License-Identifier: GPL-3.0-or-later
// The application model in a test: a manual main executor and worker queue, a manual clock, a staging
// workspace and engines that answer only when the test says so ("input 2, then 0, then 1").
#pragma once

#include "AppState.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillory::test {

// Records protections as the workspace counts them: a made folder starts with one.
class FakeStaging final : public StagingWorkspace {
public:
    // The root exists on disk from the start, before a first session folder is asked for.
    explicit FakeStaging(std::filesystem::path root) : root_(std::move(root)) {
        std::filesystem::create_directories(root_);
    }

    [[nodiscard]] std::filesystem::path root() const override { return root_; }

    // Answers within the call unless deferMaking is set; then the completion waits for
    // answerPendingMakes(), so a test can act while the model still has no folder.
    void makeSessionDirectory(Completion<std::filesystem::path> done) override {
        if (deferMaking) {
            pendingMakes.push_back(std::move(done));
            return;
        }
        answerMake(std::move(done));
    }
    // Makes a real folder with a random name, or fails with failMaking. In an Outcome, index 0
    // holds the value and index 1 the failure.
    void answerMake(Completion<std::filesystem::path> done) {
        if (failMaking) {
            done(Outcome<std::filesystem::path>(std::in_place_index<1>, *failMaking));
            return;
        }
        const auto folder = root_ / Uuid::random().text();
        std::filesystem::create_directories(folder);
        made.push_back(folder);
        // Counted before `done` runs, so any protect or unprotect made from there starts at 1.
        ++protections[folder];
        done(Outcome<std::filesystem::path>(std::in_place_index<0>, folder));
    }
    void answerPendingMakes() {
        // Taken out first, because a completion may ask for another folder, which would grow the
        // list during the loop. With deferMaking still set, such a request waits for the next
        // call.
        auto pending = std::move(pendingMakes);
        pendingMakes.clear();
        for (auto& done : pending) {
            answerMake(std::move(done));
        }
    }

    void touch(const std::filesystem::path& session) override { touched.push_back(session); }
    // Pins leave no trace here, so a test can't check them through this fake.
    void setPinned(bool, const std::filesystem::path&) override {}
    void protect(const std::filesystem::path& folder) override { ++protections[folder]; }
    // The count may go below zero: one unprotect too many shows up as -1 in protectionOf().
    void unprotect(const std::filesystem::path& folder) override { --protections[folder]; }
    // Gives up one protection at once but keeps `done` until finishRelease(). The folder stays on
    // disk, and a release that is not deferred for a drag fails the test.
    void release(const std::filesystem::path& session, bool deferForDrag,
                 std::function<void()> done) override {
        --protections[session];
        released.push_back(session);
        EXPECT_TRUE(deferForDrag);
        releaseDones.push_back(std::move(done));
    }
    // Lets the oldest pending deferred release finish (its 15 s are over).
    bool finishRelease() {
        if (releaseDones.empty()) {
            return false;
        }
        // Moved out and erased before it is called, since `done` may release another folder and so
        // change the list.
        auto done = std::move(releaseDones.front());
        releaseDones.erase(releaseDones.begin());
        // Calling an empty std::function would throw, and a release may come without a completion.
        if (done) {
            done();
        }
        return true;
    }
    // Only counts the request and reports an empty list, so no session folder vanishes under a
    // test.
    void collectGarbage(Date, Completion<std::vector<std::filesystem::path>> done) override {
        ++collections;
        done(Outcome<std::vector<std::filesystem::path>>(std::in_place_index<0>));
    }
    void removeAbandonedWorkFolders(Completion<std::vector<std::filesystem::path>> done) override {
        done(Outcome<std::vector<std::filesystem::path>>(std::in_place_index<0>));
    }

    [[nodiscard]] int protectionOf(const std::filesystem::path& folder) const {
        // Looks up with find, as operator[] would insert an entry and can't be used in a const
        // method. A folder never seen gives 0, the same as one whose protections have balanced
        // out.
        const auto found = protections.find(folder);
        return found == protections.end() ? 0 : found->second;
    }

    bool deferMaking = false;
    // Read when a request is answered, not when it is made, so it can still be set while a request
    // is deferred.
    std::optional<Failure> failMaking;
    std::vector<Completion<std::filesystem::path>> pendingMakes;
    std::vector<std::filesystem::path> made;
    std::vector<std::filesystem::path> released;
    // Kept oldest first; finishRelease() takes one from the front.
    std::vector<std::function<void()>> releaseDones;
    std::vector<std::filesystem::path> touched;
    std::map<std::filesystem::path, int> protections;
    int collections = 0;

private:
    std::filesystem::path root_;
};

// Every engine call, kept until the test answers it.
struct EngineCall {
    std::string operation; // compress, merge, cutout, beautify, propose, apply, extractText, undo
    std::vector<std::filesystem::path> inputs;
    // The optional fields below are filled only by the operations that take such a value and stay
    // empty for the others.
    std::optional<CompressionPreset> preset;
    std::filesystem::path outputDirectory;
    std::optional<CutoutOptions> cutoutOptions;
    std::optional<BeautifyConfig> beautifyConfig;
    std::optional<std::string> language;
    std::optional<RenameMode> mode;
    std::optional<RenameProposal> proposal;
    std::optional<ProcessedArtifact> undone;
    std::shared_ptr<const FileRenameAccessProviding> access;
    // A token shares its state with its source, so a stop requested long after the call was
    // recorded is still seen here.
    std::stop_token stop;
    ProgressHandler progress;
    // An operation sets only the completion of its own result type; fail() relies on that to find
    // the right one.
    Completion<ProcessedArtifact> artifactDone;
    Completion<RenameProposal> proposalDone;
    Completion<std::string> textDone;
    Completion<std::filesystem::path> pathDone;
    bool answered = false;
};

// One object plays all four engines, so `calls` keeps their calls in one common order. Apart from
// renderPreview, the overrides record the request and return without answering; the test later
// picks a call with pending(), all() or pendingFor() and answers it through the static helpers.
class FakeEngines final : public CutoutProcessing,
                          public MediaCompressing,
                          public ImageBeautifying,
                          public RenameWorkflow {
public:
    void process(const std::filesystem::path& input, const CutoutOptions& options,
                 const std::filesystem::path& outputDirectory, std::stop_token stop,
                 Completion<ProcessedArtifact> done) override {
        EngineCall& call = record("cutout", {input});
        call.outputDirectory = outputDirectory;
        call.cutoutOptions = options;
        call.stop = stop;
        call.artifactDone = std::move(done);
    }
    void compress(const std::filesystem::path& input, CompressionPreset preset,
                  const std::filesystem::path& outputDirectory, ProgressHandler onProgress,
                  std::stop_token stop, Completion<ProcessedArtifact> done) override {
        EngineCall& call = record("compress", {input});
        call.preset = preset;
        call.outputDirectory = outputDirectory;
        // Kept so that a test can report progress by itself before it answers.
        call.progress = std::move(onProgress);
        call.stop = stop;
        call.artifactDone = std::move(done);
    }
    void mergeAndCompressPDFs(const std::vector<std::filesystem::path>& inputs, CompressionPreset preset,
                              const std::filesystem::path& outputDirectory, std::stop_token stop,
                              Completion<ProcessedArtifact> done) override {
        // Holds the whole input list, but pendingFor() compares only the first file, so a merge is
        // found by that one.
        EngineCall& call = record("merge", inputs);
        call.preset = preset;
        call.outputDirectory = outputDirectory;
        call.stop = stop;
        call.artifactDone = std::move(done);
    }
    // Ends at once as cancelled and is not recorded, so previews don't appear among the calls.
    void renderPreview(const std::filesystem::path&, const BeautifyConfig&, double, std::stop_token,
                       Completion<std::vector<std::uint8_t>> done) override {
        done(Outcome<std::vector<std::uint8_t>>(std::in_place_index<1>, Failure::cancelled()));
    }
    void exportFullResolution(const std::filesystem::path& input, const BeautifyConfig& config,
                              const std::filesystem::path& outputDirectory, std::stop_token stop,
                              Completion<ProcessedArtifact> done) override {
        EngineCall& call = record("beautify", {input});
        call.outputDirectory = outputDirectory;
        call.beautifyConfig = config;
        call.stop = stop;
        call.artifactDone = std::move(done);
    }
    void analyzeAndProposeName(const std::filesystem::path& input, const std::optional<std::string>& language,
                               std::stop_token stop, Completion<RenameProposal> done) override {
        EngineCall& call = record("propose", {input});
        call.language = language;
        call.stop = stop;
        call.proposalDone = std::move(done);
    }
    void apply(const RenameProposal& proposal, RenameMode mode, const std::filesystem::path& outputDirectory,
               std::shared_ptr<const FileRenameAccessProviding> access, std::stop_token stop,
               Completion<ProcessedArtifact> done) override {
        // Recorded under the original file, so pendingFor() finds the apply by the same path as
        // the proposal before it.
        EngineCall& call = record("apply", {proposal.originalURL});
        call.outputDirectory = outputDirectory;
        call.mode = mode;
        call.proposal = proposal;
        call.access = std::move(access);
        call.stop = stop;
        call.artifactDone = std::move(done);
    }
    void extractText(const std::filesystem::path& input, std::stop_token stop,
                     Completion<std::string> done) override {
        EngineCall& call = record("extractText", {input});
        call.stop = stop;
        call.textDone = std::move(done);
    }
    void undoRename(const ProcessedArtifact& renamed, std::shared_ptr<const FileRenameAccessProviding> access,
                    Completion<std::filesystem::path> done) override {
        // The input is the renamed file, so the call is looked up by the new path; the old one is
        // in undone->sourceURL, which restored() gives back.
        EngineCall& call = record("undo", {renamed.outputURL});
        call.undone = renamed;
        call.access = std::move(access);
        call.pathDone = std::move(done);
    }

    // Appends the call with the two values common to the operations; the override fills in the
    // rest through the returned reference.
    EngineCall& record(std::string operation, std::vector<std::filesystem::path> inputs) {
        EngineCall& call = calls.emplace_back();
        call.operation = std::move(operation);
        call.inputs = std::move(inputs);
        return call;
    }

    // The unanswered calls of one operation, in call order.
    std::vector<EngineCall*> pending(const std::string& operation) {
        // A snapshot of pointers into `calls`: a call answered afterwards stays in the returned
        // list, so ask again after answering.
        std::vector<EngineCall*> found;
        for (auto& call : calls) {
            if (call.operation == operation && !call.answered) {
                found.push_back(&call);
            }
        }
        return found;
    }
    // Includes answered calls, so the size tells how often an operation was asked for. The count
    // goes on when makeModel() makes a new model, as the engines stay the same.
    std::vector<EngineCall*> all(const std::string& operation) {
        std::vector<EngineCall*> found;
        for (auto& call : calls) {
            if (call.operation == operation) {
                found.push_back(&call);
            }
        }
        return found;
    }
    // The unanswered call whose (first) input is `input`.
    EngineCall& pendingFor(const std::string& operation, const std::filesystem::path& input) {
        // When the same file waits twice for one operation, the older call is returned; the next
        // is reached once that one is answered.
        for (auto& call : calls) {
            if (call.operation == operation && !call.answered && !call.inputs.empty() &&
                call.inputs[0] == input) {
                return call;
            }
        }
        ADD_FAILURE() << "no pending " << operation << " of " << input;
        // The failure is noted, but a reference must still be returned. This spare call is not
        // part of `calls` and has no completion, so fail() runs nothing on it.
        static EngineCall none;
        return none;
    }

    // The artifact an engine would make: the input's stem plus a suffix, in the call's output folder.
    static ProcessedArtifact artifactFor(const EngineCall& call, DropActionKind action,
                                         std::optional<SizeDeltaMetrics> metrics = std::nullopt) {
        ProcessedArtifact artifact;
        artifact.id = Uuid::random();
        artifact.sourceURL = call.inputs.front();
        // An input "a.png" gives "a_out.png" in the call's folder. Only the path is made up; no
        // file is written.
        artifact.outputURL = call.outputDirectory / (call.inputs.front().stem().string() + "_out" +
                                                     call.inputs.front().extension().string());
        artifact.actionHistory = {action};
        artifact.sizeMetrics = metrics;
        return artifact;
    }

    static void succeed(EngineCall& call, ProcessedArtifact artifact) {
        // Marked before the completion runs, so a search for pending calls from inside it no
        // longer finds this one.
        call.answered = true;
        call.artifactDone(Outcome<ProcessedArtifact>(std::in_place_index<0>, std::move(artifact)));
    }
    static void fail(EngineCall& call, Failure failure) {
        call.answered = true;
        // Tries the completions in turn and answers the one that is set, so one function ends any
        // recorded operation.
        if (call.artifactDone) {
            call.artifactDone(Outcome<ProcessedArtifact>(std::in_place_index<1>, failure));
        } else if (call.proposalDone) {
            call.proposalDone(Outcome<RenameProposal>(std::in_place_index<1>, failure));
        } else if (call.textDone) {
            call.textDone(Outcome<std::string>(std::in_place_index<1>, failure));
        } else if (call.pathDone) {
            call.pathDone(Outcome<std::filesystem::path>(std::in_place_index<1>, failure));
        }
    }
    static void fail(EngineCall& call, const QuilloryError& error) { fail(call, Failure::from(error)); }
    static void propose(EngineCall& call, const std::string& stem) {
        call.answered = true;
        RenameProposal proposal;
        proposal.originalURL = call.inputs.front();
        proposal.proposedStem = stem;
        // extension() includes the dot and the proposal goes without it: ".png" becomes "png". The
        // input must have an extension, as substr(1) of an empty string throws.
        proposal.fileExtension = call.inputs.front().extension().string().substr(1);
        call.proposalDone(Outcome<RenameProposal>(std::in_place_index<0>, proposal));
    }
    static void text(EngineCall& call, const std::string& text) {
        call.answered = true;
        call.textDone(Outcome<std::string>(std::in_place_index<0>, text));
    }
    // Answers an apply the way the rename engine does: in place beside the original, else into the folder.
    static ProcessedArtifact renamed(EngineCall& call) {
        // The call must come from apply(), which is what fills in the proposal.
        const RenameProposal& proposal = *call.proposal;
        ProcessedArtifact artifact;
        artifact.id = Uuid::random();
        artifact.sourceURL = proposal.originalURL;
        artifact.outputURL = call.outputDirectory / proposal.proposedFilename();
        artifact.actionHistory = {DropActionKind::smartRename};
        // An undo record is given only when the file really got another path in place. A rename to
        // its present name, or one into an output folder, has no such key.
        if (call.mode == RenameMode::inPlace && artifact.outputURL != artifact.sourceURL) {
            artifact.metadata[ArtifactMetadataKey::renameUndoRecordID] = Uuid::random().text();
        }
        // The model gets a copy, and the test gets the same artifact back to compare its id and
        // path.
        succeed(call, artifact);
        return artifact;
    }
    static void restored(EngineCall& call) {
        call.answered = true;
        call.pathDone(Outcome<std::filesystem::path>(std::in_place_index<0>, call.undone->sourceURL));
    }
    // Every unanswered call whose stop was requested ends as cancelled, as the engines do.
    void answerStoppedCalls() {
        for (auto& call : calls) {
            // A stop request alone ends nothing here. The call stays pending until this runs, so a
            // test can look at the model between cancelling and the engine's end.
            if (!call.answered && call.stop.stop_requested()) {
                fail(call, Failure::cancelled());
            }
        }
    }

    std::deque<EngineCall> calls; // references stay valid as calls are added
};

// Takes both kinds of cue in one object, but in two lists, so the order between a sound and a
// haptic is not recorded.
class RecordingSounds final : public SoundPlayer, public HapticPerformer {
public:
    void play(std::string_view name, float volume) override {
        // Copied into a string, because the viewed text need not outlive the call.
        sounds.emplace_back(std::string(name), volume);
    }
    void perform(HapticPattern pattern) override { haptics.push_back(pattern); }
    std::vector<std::pair<std::string, float>> sounds;
    std::vector<HapticPattern> haptics;
};

class RecordingClipboard final : public TextClipboard {
public:
    void setText(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// What is loaded and what is saved are kept apart: a save leaves `stored` as it was, so a model
// made later loads what the test put there.
class MemoryPreferences final : public PreferencesPersistence {
public:
    QuilloryPreferences load() override { return stored; }
    void save(const QuilloryPreferences& preferences) override { saved.push_back(preferences); }
    QuilloryPreferences stored;
    std::vector<QuilloryPreferences> saved;
};

// Allows every location and runs the operation within the call, so access never holds up a rename
// in a test.
class RecordingAccess final : public FileRenameAccessProviding {
public:
    [[nodiscard]] bool canRenameInPlace(const std::filesystem::path&) const override { return true; }
    void performWithAccess(const std::filesystem::path&,
                           const std::function<void()>& operation) const override {
        operation();
    }
};

class TestServices final : public AppServices {
public:
    [[nodiscard]] std::shared_ptr<const FileRenameAccessProviding> renameAccess() const override {
        return access;
    }
    [[nodiscard]] bool canCheckForUpdates() const override { return updater_.canCheckForUpdates(); }
    [[nodiscard]] UpdaterController& updater() override { return updater_; }
    // Open to the tests, which can compare it with the access recorded in an engine call, or
    // exchange it for later requests.
    std::shared_ptr<const FileRenameAccessProviding> access = std::make_shared<RecordingAccess>();

private:
    UpdaterController updater_{false};
};

// GoogleTest makes a new fixture object for each test, so the folder, the fakes and the counters
// start afresh.
class ModelFixture : public ::testing::Test {
protected:
    // Members are initialized before this body runs, so the fakes exist although they are declared
    // further down. A test that needs other stored preferences changes them and calls makeModel()
    // again.
    ModelFixture() { makeModel(); }

    void makeModel() {
        // The old model goes before the new one is made, so two never work on the same fakes. The
        // fakes and contentChanges keep what they have gathered so far.
        model.reset();
        AppState::Dependencies dependencies;
        dependencies.services = services;
        dependencies.engines = Engines{engines, engines, engines, engines};
        dependencies.staging = staging;
        dependencies.preferencesStore = preferences;
        // This is the real file work on the manual worker queue, so measuring and removing wait
        // until a test runs the workers.
        dependencies.files = std::make_shared<PooledFileWork>(workers);
        dependencies.feedback = std::make_shared<Feedback>(cues, cues);
        dependencies.clipboard = clipboard;
        dependencies.mainExecutor = &main;
        dependencies.workers = &workers;
        dependencies.scheduler = &scheduler;
        model = std::make_unique<AppState>(std::move(dependencies));
        QObject::connect(model.get(), &AppState::contentChanged, [this] { ++contentChanges; });
    }

    // Runs the main thread and the workers until both are idle.
    void settle() {
        // A worker job may post to the main queue and the other way round, so both run in each
        // pass until a pass finds nothing. The plus sign evaluates both sides, where || could skip
        // the main queue. The clock does not move here.
        while (workers.runAll() + main.runAll() > 0) {
        }
    }

    // A path for a file that the test never creates (its kind follows from its extension).
    [[nodiscard]] std::filesystem::path file(const std::string& name) const {
        // The same place as folder.write("in/..."), for tests that need real contents.
        return folder.path() / "in" / name;
    }

    ResultCard& onlyCard() {
        // A wrong count is noted and the test goes on; with no card at all, at(0) throws instead
        // of reading past the end.
        EXPECT_EQ(model->cardCount(), 1u);
        return *model->card(model->cardIDs().at(0));
    }
    ResultCard& cardAt(std::size_t index) { return *model->card(model->cardIDs().at(index)); }

    // Drops files and lets the card appear.
    ResultCard& drop(std::vector<std::filesystem::path> urls, const DropTarget& target,
                     std::optional<Uuid> previous = std::nullopt) {
        model->handleDrop(std::move(urls), target, previous);
        // Runs the queued steps up to the engine call, which then waits for the test's answer. The
        // card is taken from index 0, where the newest one is expected, and the reference must not
        // be used after makeModel().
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

    // The order matters. The folder comes before the staging, which takes its path, and the model
    // comes after the executors and the scheduler: it holds plain pointers to them and, as members
    // are destroyed in reverse order, goes first.
    TestFolder folder;
    ManualExecutor main;
    ManualExecutor workers;
    ManualScheduler scheduler;
    std::shared_ptr<FakeStaging> staging = std::make_shared<FakeStaging>(folder.path() / "Staging");
    std::shared_ptr<FakeEngines> engines = std::make_shared<FakeEngines>();
    std::shared_ptr<RecordingSounds> cues = std::make_shared<RecordingSounds>();
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    std::shared_ptr<TestServices> services = std::make_shared<TestServices>();
    std::unique_ptr<AppState> model;
    int contentChanges = 0;
};

} // namespace quillory::test

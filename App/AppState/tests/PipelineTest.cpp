// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppStateFixture.h"

#include <cerrno>
#include <fstream>
#include <functional>

using namespace quillory;
using namespace quillory::test;
using namespace std::chrono_literals;

namespace {

// Drives the app state's drop pipeline by hand and checks the cards, banners, sounds and folders
// that come out of it. A test drops files, picks the waiting engine calls out of the fake engines,
// answers them in an order of its choice, and calls settle() so that the answers reach the card
// before it is examined. The helpers answer one call, or each waiting call of one operation, and
// leave a real file on disk for each result, so that tests can check deletions too. Renaming needs
// two such rounds, a proposal and then its application. The fakes keep adding to their lists of
// calls, sounds and folders while a test runs, so many checks compare with a count taken earlier.
class PipelineTest : public AppStateFixture {
protected:
    // Answers a pending call with the artifact the engine would make, writing the output file.
    ProcessedArtifact finish(EngineCall& call, DropActionKind action,
                             std::optional<SizeDeltaMetrics> metrics = std::nullopt) {
        ProcessedArtifact artifact = FakeEngines::artifactFor(call, action, metrics);
        // An ofstream doesn't create missing directories and reports nothing by itself when it
        // can't open its file. Without this step the output could be missing, and the tests that
        // expect a file to exist or to be deleted would prove nothing.
        std::filesystem::create_directories(artifact.outputURL.parent_path());
        // The stream is a temporary that is closed at the end of this statement, so the file is
        // complete on disk before the next line reports success.
        std::ofstream(artifact.outputURL) << "output";
        FakeEngines::succeed(call, artifact);
        return artifact;
    }
    // Answers the calls that are waiting when it is entered, then settles once, so the results
    // arrive together. Calls that start during that settle stay unanswered, which is why an
    // operation with a follow-up stage needs a round for each stage.
    void finishAll(const std::string& operation, DropActionKind action) {
        for (EngineCall* call : engines->pending(operation)) {
            finish(*call, action);
        }
        settle();
    }
    // Has to be called before the drop it is meant for, because a rename job keeps the mode it
    // started with.
    void useRenameMode(RenameMode mode) {
        appState->updatePreferences([&](QuilloryPreferences& p) { p.renameMode = mode; });
    }
    // A card whose three inputs were renamed in place.
    ResultCard& renamedInPlaceCard() {
        useRenameMode(RenameMode::inPlace);
        ResultCard& card = drop({file("a.png"), file("b.png"), file("c.png")}, DropTarget::smartRenamePill());
        // Each propose call carries one input, so inputs[0] identifies the file. The prefix makes
        // the new name differ from the old one, as in "2024-05 a" for a.png. That difference
        // matters: an in-place result that kept its name can't be undone.
        for (EngineCall* call : engines->pending("propose")) {
            FakeEngines::propose(*call, "2024-05 " + call->inputs[0].stem().string());
        }
        // Hands the proposals to the app state, which starts the apply calls that the next loop
        // answers. Looking for those calls has to wait until this is done.
        settle();
        for (EngineCall* call : engines->pending("apply")) {
            FakeEngines::renamed(*call);
        }
        settle();
        return card;
    }
};

} // namespace

TEST_F(PipelineTest, DropsAreFilteredByTheActionAndThePill) {
    struct Case {
        std::string name;
        std::vector<std::filesystem::path> urls;
        DropTarget target;
        std::vector<std::filesystem::path> inputs; // empty: no card
        std::string warning;                       // empty: none
    };
    const DropTarget compressBubble = DropTarget::action(DropActionKind::compress);
    // The rows show one rule: files that don't suit the target are left out silently as long as
    // one file remains, and the warning comes when none does. A video and an image on Cut Out give
    // a card with the image and no warning, while a video alone on Beautify gives a warning and no
    // card. An empty drop gives neither.
    const std::vector<Case> cases = {
        {"nothing dropped", {}, compressBubble, {}, ""},
        {"video and image on Cut Out",
         {file("clip.mov"), file("a.png")},
         DropTarget::action(DropActionKind::cutout),
         {file("a.png")},
         ""},
        {"only videos on Beautify",
         {file("clip.mov")},
         DropTarget::beautify(BeautifyAspectRatio::square1x1),
         {},
         "Beautify works with images and screenshots."},
        {"a PDF on the WebP pill names the action",
         {file("doc.pdf")},
         DropTarget::compress(CompressionPreset::imageWebP),
         {},
         "Compress works with images, videos and PDFs."},
        {"two PDFs on a PDF pill",
         {file("a.pdf"), file("b.pdf")},
         DropTarget::compress(CompressionPreset::pdfEmail96DPI),
         {file("a.pdf"), file("b.pdf")},
         ""},
        {"the same file three ways is one input",
         {file("a.png"), folder.path() / "in" / "sub" / ".." / "a.png", file("a.png")},
         compressBubble,
         {file("a.png")},
         ""},
        {"unknown kinds are left out",
         {file("notes.xyz"), file("doc.pdf")},
         DropTarget::renameCopyText(),
         {file("doc.pdf")},
         ""},
        {"nothing usable for AI Rename",
         {file("clip.mov"), file("x.xyz")},
         DropTarget::smartRenamePill(),
         {},
         "AI Rename works with images, screenshots and PDFs."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own app state, so that a card or banner left by the row before can
        // neither satisfy nor spoil the checks. onlyCard() below also depends on there being a
        // single card.
        makeAppState();
        // Counted just before the drop, so the checks measure what this drop added and don't
        // depend on how the fakes start out.
        const std::size_t foldersBefore = staging->made.size();
        const std::size_t soundsBefore = cues->sounds.size();
        appState->handleDrop(c.urls, c.target);
        settle();
        if (c.inputs.empty()) {
            EXPECT_EQ(appState->cardCount(), 0u);
            // A refused drop must not have asked for a session folder either, since there would be
            // no card to release it later.
            EXPECT_EQ(staging->made.size(), foldersBefore);
        } else {
            // Paths are compared in the form the card stores. The row with three spellings drops
            // a.png, in/sub/../a.png and a.png again, and the card must hold the plain path once.
            EXPECT_EQ(onlyCard().inputs(), c.inputs);
            EXPECT_EQ(onlyCard().target(), c.target);
        }
        if (c.warning.empty()) {
            // Rules out a warning and nothing else; a banner of another style would pass here.
            EXPECT_FALSE(appState->banner() && appState->banner()->style == IslandBanner::Style::warning);
        } else {
            // An assertion that stops the test, because the next lines dereference the banner. It
            // also ends the loop, so rows after a failing one don't run.
            ASSERT_TRUE(appState->banner());
            EXPECT_EQ(appState->banner()->text, c.warning);
            EXPECT_EQ(appState->banner()->style, IslandBanner::Style::warning);
            // Exactly one sound is expected: the failure sound without the pop of a new card. The
            // count also makes sure that back() isn't called on an empty list.
            ASSERT_EQ(cues->sounds.size(), soundsBefore + 1);
            EXPECT_EQ(cues->sounds.back().first, Feedback::kFailureSound);
        }
    }
}

TEST_F(PipelineTest, ADropOnTheShelfHoldsEveryFileAndMakesNoCard) {
    // notes.xyz is a kind that the action targets leave out. The shelf takes it because it doesn't
    // filter by kind, and it keeps the files where they are, so no session folder is made.
    appState->handleDrop({file("notes.xyz"), file("a.png")}, DropTarget::shelf());
    settle();
    EXPECT_EQ(appState->shelf().size(), 2u);
    EXPECT_EQ(appState->cardCount(), 0u);
    EXPECT_TRUE(staging->made.empty());
}

TEST_F(PipelineTest, ACardAppearsWhenItsFolderIsMadeWithThePreferencesOptions) {
    // The request for a session folder now stays unanswered, which lets the test look at the time
    // between the drop and its card.
    staging->deferMaking = true;
    appState->handleDrop({file("a.png")}, DropTarget::beautify(BeautifyAspectRatio::square1x1));
    settle();
    // Nothing may be seen or heard before the folder exists. A card shown earlier would have to be
    // withdrawn if the folder couldn't be made.
    EXPECT_EQ(appState->cardCount(), 0u);
    EXPECT_TRUE(cues->sounds.empty());

    staging->answerPendingMakes();
    settle();
    ResultCard& card = onlyCard();
    // The card's configuration is the one in the preferences with a single field replaced by the
    // pill's value: here the defaults with the aspect ratio set to square1x1.
    BeautifyConfig expected = QuilloryPreferences::defaultBeautifyConfig();
    expected.aspectRatio = BeautifyAspectRatio::square1x1;
    EXPECT_EQ(card.beautifyConfig(), expected);
    // The pill's ratio belongs to this card alone, so the stored preference still says automatic.
    // Options passed to a re-run behave differently: they are written to the preferences.
    EXPECT_EQ(appState->preferences().beautifyConfig.aspectRatio, BeautifyAspectRatio::automatic);
    EXPECT_EQ(card.state(), ResultCard::State::running());
    EXPECT_EQ(card.sessionDirectory(), staging->made.at(0));
    EXPECT_EQ(soundNames(), std::vector<std::string>{std::string(Feedback::kPopSound)});
    // The card's appearance and the start of its run count as one content change together, not as
    // two.
    EXPECT_EQ(contentChanges, 1);
    EXPECT_TRUE(appState->hasRunningCard());
    ASSERT_EQ(engines->pending("beautify").size(), 1u);
    // The engine must receive the same configuration the card shows, and the card's own folder to
    // write into.
    EXPECT_EQ(engines->pending("beautify")[0]->beautifyConfig, expected);
    EXPECT_EQ(engines->pending("beautify")[0]->outputDirectory, card.sessionDirectory());
}

// A card's folder that can't be made for a disk's sake: no card, and a banner that names the cause and the
// folder the user can look for (never the new folder's generated name, nor one file of the drop) once for the
// whole drop, and stays until the user dismisses it. Another failure names the dropped file.
TEST_F(PipelineTest, NoSessionFolderNamesTheDiskProblemUntilDismissed) {
    // The session folder was never made, so the folder a user can look for is the staging root
    // itself.
    const QString root = QString::fromStdString(staging->root().string());
    struct Case {
        int cause;
        std::string banner; // %1: the staging root as shown
        bool lasting;
    };
    const Case cases[] = {
        {EROFS, "%1 is on a read-only disk: 2 file(s) couldn't be saved.", true},
        {ENOSPC, "The disk that holds %1 is full: 2 file(s) couldn't be saved.", true},
        {EIO, "Couldn't save a.png.", false},
    };
    for (const Case& c : cases) {
        // The failure carries the name of the folder that couldn't be made. The exact comparison
        // of the banner's text below shows that this name is replaced, by the staging root or by
        // the first dropped file.
        staging->failMaking = Failure::from(QuilloryError::outputWriteFailed("502078A7-5D3C", c.cause));
        appState->handleDrop({file("a.png"), file("b.png")}, DropTarget::action(DropActionKind::cutout));
        settle();
        EXPECT_EQ(appState->cardCount(), 0u);
        ASSERT_TRUE(appState->banner());
        // The EIO text has no %1. QString::arg() then returns the text unchanged and logs a
        // warning, so one line serves all three rows.
        const std::string expected = QString::fromStdString(c.banner).arg(root).toStdString();
        EXPECT_EQ(appState->banner()->text, expected);
        EXPECT_EQ(appState->banner()->style, IslandBanner::Style::warning);
        // Neither the pop of a new card nor the failure sound is played here. A drop refused for
        // its file kinds does play the failure sound, so the two refusals must be kept apart.
        EXPECT_TRUE(cues->sounds.empty());
        // Ten times a banner's normal life, so a banner that is still there afterwards can't be
        // one that is merely slow to expire.
        scheduler.advance(AppState::kBannerDuration * 10);
        settle();
        if (!c.lasting) {
            EXPECT_FALSE(appState->banner()) << "an ordinary failure goes by itself";
            continue;
        }
        ASSERT_TRUE(appState->banner());
        EXPECT_TRUE(appState->banner()->untilDismissed);
        // Also clears the way for the next row, as this loop keeps the same app state throughout.
        appState->dismissBanner();
        EXPECT_FALSE(appState->banner());
    }
}

// A full or read-only disk fails every file alike: each failure keeps its own message on the card, and the
// banner says the cause once, naming the folder the results go to rather than the photos' folder.
TEST_F(PipelineTest, AFullDiskIsNamedOnceWithItsFolder) {
    struct Case {
        int cause;
        std::string banner; // %1: the staging folder as shown
    };
    const Case cases[] = {
        {ENOSPC, "The disk that holds %1 is full: 2 file(s) couldn't be saved."},
        {EROFS, "%1 is on a read-only disk: 2 file(s) couldn't be saved."},
    };
    for (const Case& c : cases) {
        ResultCard& card =
            drop({file("a.jpg"), file("b.jpg"), file("c.jpg")}, DropTarget::action(DropActionKind::compress));
        // The card of the first row is still shown in the second, but its calls have been answered
        // and are no longer pending, so each row finds just its own three.
        auto calls = engines->pending("compress");
        ASSERT_EQ(calls.size(), 3u);
        // One success is enough for the card to end as done. The banner still has to speak of the
        // two failed files and not of all three, hence "2 file(s)" in the expected texts.
        finish(*calls[0], DropActionKind::compress);
        FakeEngines::fail(*calls[1], QuilloryError::outputWriteFailed("b.jpg", c.cause));
        FakeEngines::fail(*calls[2], QuilloryError::outputWriteFailed("c.jpg", c.cause));
        settle();
        EXPECT_EQ(card.state(), ResultCard::State::done());
        EXPECT_EQ(card.failures(),
                  (std::vector<std::string>{
                      QuilloryError::outputWriteFailed("b.jpg", c.cause).localizedDescription(),
                      QuilloryError::outputWriteFailed("c.jpg", c.cause).localizedDescription()}));
        ASSERT_TRUE(appState->banner());
        // The banner names the parent of the card's folder, because the card's folder has a
        // generated name that means nothing to a user.
        const QString folder = QString::fromStdString(card.sessionDirectory().parent_path().string());
        // The first row's banner is never dismissed, so the second row also shows that a new disk
        // problem replaces a lasting banner.
        EXPECT_EQ(appState->banner()->text, QString::fromStdString(c.banner).arg(folder).toStdString());
        EXPECT_EQ(appState->banner()->style, IslandBanner::Style::warning);
        EXPECT_TRUE(appState->banner()->untilDismissed);
    }
    // Failures of another kind leave the banner alone.
    appState->showBanner("earlier", IslandBanner::Style::success);
    drop({file("d.png")}, DropTarget::action(DropActionKind::cutout));
    FakeEngines::fail(*engines->pending("cutout").at(0), QuilloryError::imageDecodingFailed("d.png"));
    settle();
    EXPECT_EQ(appState->banner()->text, "earlier");
}

TEST_F(PipelineTest, ResultsLandInInputOrderWhateverOrderTheyFinishIn) {
    ResultCard& card =
        drop({file("a.png"), file("b.png"), file("c.png")}, DropTarget::action(DropActionKind::cutout));
    auto calls = engines->pending("cutout");
    ASSERT_EQ(calls.size(), 3u);

    // The answers come in the order c, a, b. After c alone the outputs are {c} and the progress is
    // 1 of 3, and once a and b are in they stand before c. A list that simply appended results
    // would end as c, a, b.
    const ProcessedArtifact third = finish(*calls[2], DropActionKind::cutout);
    settle();
    EXPECT_EQ(card.outputs(), std::vector{third});
    EXPECT_EQ(card.completed(), 1);
    EXPECT_DOUBLE_EQ(card.progress(), 1.0 / 3);

    const ProcessedArtifact first = finish(*calls[0], DropActionKind::cutout);
    const ProcessedArtifact second = finish(*calls[1], DropActionKind::cutout);
    settle();
    EXPECT_EQ(card.outputs(), (std::vector{first, second, third}));
    EXPECT_EQ(card.state(), ResultCard::State::done());
    EXPECT_DOUBLE_EQ(card.progress(), 1);
    EXPECT_FALSE(appState->hasRunningCard());
    EXPECT_EQ(soundNames().back(), Feedback::kSuccessSound);
    // Comparing with a list of one entry shows that the session folder is touched once for the
    // whole run, not once per output. The same holds for the collection counted below.
    EXPECT_EQ(staging->touched, std::vector{card.sessionDirectory()});
    EXPECT_EQ(staging->collections, 1);
}

TEST_F(PipelineTest, HowARunEnds) {
    enum Answer { ok, fail, cancelled };
    struct Case {
        std::string name;
        std::vector<Answer> answers;
        // When true, the inputs marked cancelled are left unanswered until the card itself has
        // been cancelled. When false, the engine reports a cancellation that nobody asked the card
        // for.
        bool cancelCard;
        ResultCard::State end;
        // Without a value the run must end in silence.
        std::optional<std::string_view> cue;
        std::size_t failures;
    };
    const std::string first = QuilloryError::imageDecodingFailed("a.png").localizedDescription();
    // How the end is chosen: one output is enough for done, so {fail, ok, fail} is done with two
    // failures. Failures without an output give failed, with the message of the first input.
    // Inputs that were all cancelled give cancelled, and a card cancelled while an input is still
    // out ends cancelled even if it already has an output.
    const std::vector<Case> cases = {
        {"all done", {ok, ok}, false, ResultCard::State::done(), Feedback::kSuccessSound, 0},
        {"two of three failed",
         {fail, ok, fail},
         false,
         ResultCard::State::done(),
         Feedback::kSuccessSound,
         2},
        {"all failed shows the first",
         {fail, fail},
         false,
         ResultCard::State::failed(first),
         Feedback::kFailureSound,
         2},
        {"cancelled inputs are no failures",
         {cancelled, cancelled},
         false,
         ResultCard::State::cancelled(),
         std::nullopt,
         0},
        {"cancelled with an output", {ok, cancelled}, true, ResultCard::State::cancelled(), std::nullopt, 0},
        {"cancelled with a failure",
         {fail, cancelled},
         true,
         ResultCard::State::cancelled(),
         std::nullopt,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeAppState();
        std::vector<std::filesystem::path> inputs;
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            // Index 0 gives a.png, 1 gives b.png, and so on. The first name must stay a.png,
            // because the message expected in the row where all inputs fail was built from it.
            inputs.push_back(file(std::string(1, static_cast<char>('a' + i)) + ".png"));
        }
        ResultCard& card = drop(inputs, DropTarget::action(DropActionKind::cutout));
        // Taken after the drop, whose own pop sound and content change would otherwise be counted.
        // The differences below then belong to the end of the run alone.
        const std::size_t sounds = cues->sounds.size();
        const int changes = contentChanges;
        const int collections = staging->collections;
        auto calls = engines->pending("cutout");
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (c.cancelCard && c.answers[i] == cancelled) {
                continue; // answered below, once the card is cancelled
            }
            if (c.answers[i] == ok) {
                finish(*calls[i], DropActionKind::cutout);
            } else if (c.answers[i] == fail) {
                FakeEngines::fail(*calls[i],
                                  QuilloryError::imageDecodingFailed(calls[i]->inputs[0].filename()));
            } else {
                FakeEngines::fail(*calls[i], Failure::cancelled());
            }
        }
        settle();
        if (c.cancelCard) {
            // Cancelling asks the waiting calls to stop, and answerStoppedCalls() then plays the
            // engine's part, so it has to come second. The failure in the last row was settled
            // before this point and must survive the cancellation, which is why that row expects
            // one failure.
            appState->cancelCard(card.id());
            engines->answerStoppedCalls();
            settle();
            EXPECT_EQ(appState->cardCount(), 1u); // cancelling keeps the card
        }
        EXPECT_EQ(card.state(), c.end);
        EXPECT_EQ(card.failures().size(), c.failures);
        // A stopping assertion, since back() below needs at least one sound. For a row without a
        // cue it requires that no sound was added at all.
        ASSERT_EQ(cues->sounds.size(), sounds + (c.cue ? 1 : 0));
        if (c.cue) {
            EXPECT_EQ(cues->sounds.back().first, *c.cue);
        }
        // The end of a run is one content change, whichever way it ends and however many inputs it
        // had.
        EXPECT_EQ(contentChanges, changes + 1);
        // A collection of the staging folders follows a run that ended as done. Failed and
        // cancelled runs must not start one.
        EXPECT_EQ(staging->collections - collections, c.end == ResultCard::State::done() ? 1 : 0);
    }
}

TEST_F(PipelineTest, TheCompressBubblePicksEachFilesDefaultPreset) {
    struct Case {
        std::filesystem::path input;
        DropTarget target;
        CompressionPreset preset;
    };
    const DropTarget bubble = DropTarget::action(DropActionKind::compress);
    // The bubble names no preset, so the file's kind decides: smart for an image, WeChat HD for a
    // video, 144 DPI for a PDF. A pill brings its own preset, which must reach the engine as it
    // is.
    const std::vector<Case> cases = {
        {file("a.png"), bubble, CompressionPreset::imageSmart},
        {file("clip.mov"), bubble, CompressionPreset::videoWeChatHD},
        {file("doc.pdf"), bubble, CompressionPreset::pdfScreen144DPI},
        {file("a.heic"), DropTarget::compress(CompressionPreset::imageStripExifOnly),
         CompressionPreset::imageStripExifOnly},
        {file("clip.mp4"), DropTarget::compress(CompressionPreset::videoToGIF),
         CompressionPreset::videoToGIF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.filename().string());
        // The calls of earlier rows are never answered and would still be pending, so without this
        // the count of one would fail from the second row on.
        engines->calls.clear();
        drop({c.input}, c.target);
        ASSERT_EQ(engines->pending("compress").size(), 1u);
        EXPECT_EQ(engines->pending("compress")[0]->preset, c.preset);
    }

    // A PDF and an image together are compressed one by one, each with its own default.
    engines->calls.clear();
    drop({file("doc.pdf"), file("a.png")}, bubble);
    // The calls stand in input order, so index 0 is the PDF and index 1 the image.
    ASSERT_EQ(engines->pending("compress").size(), 2u);
    EXPECT_EQ(engines->pending("compress")[0]->preset, CompressionPreset::pdfScreen144DPI);
    EXPECT_EQ(engines->pending("compress")[1]->preset, CompressionPreset::imageSmart);
    EXPECT_TRUE(engines->pending("merge").empty());
}

TEST_F(PipelineTest, SeveralPDFsOnCompressAreMergedByOneCall) {
    ResultCard& card =
        drop({file("a.pdf"), file("b.pdf"), file("c.pdf")}, DropTarget::action(DropActionKind::compress));
    // Several PDFs without another kind of file become a single merge call that carries all of
    // them, in place of one compress call each.
    ASSERT_EQ(engines->pending("merge").size(), 1u);
    EXPECT_TRUE(engines->pending("compress").empty());
    EngineCall& merge = *engines->pending("merge")[0];
    EXPECT_EQ(merge.preset, CompressionPreset::pdfScreen144DPI);
    EXPECT_EQ(merge.inputs.size(), 3u);
    EXPECT_DOUBLE_EQ(card.progress(), 0);

    ProcessedArtifact merged = finish(merge, DropActionKind::compress);
    settle();
    EXPECT_EQ(card.outputs(), std::vector{merged});
    // The one merge stands for all its inputs: the count goes from 0 to 3 in one step, and the
    // progress from 0 to 1.
    EXPECT_EQ(card.completed(), 3);
    EXPECT_DOUBLE_EQ(card.progress(), 1);
    EXPECT_EQ(card.state(), ResultCard::State::done());

    // A PDF pill leads to a merge as well, with the pill's preset in place of the bubble's
    // default.
    drop({file("d.pdf"), file("e.pdf")}, DropTarget::compress(CompressionPreset::pdfEmail96DPI));
    ASSERT_EQ(engines->pending("merge").size(), 1u);
    EXPECT_EQ(engines->pending("merge")[0]->preset, CompressionPreset::pdfEmail96DPI);

    // A failed merge fails the whole card with the merge's message.
    FakeEngines::fail(*engines->pending("merge")[0], QuilloryError::pdfLoadFailed("d.pdf"));
    settle();
    // The drop's returned card wasn't kept, but a new card goes to the top, so index 0 is the
    // failed one.
    EXPECT_EQ(cardAt(0).state(),
              ResultCard::State::failed(QuilloryError::pdfLoadFailed("d.pdf").localizedDescription()));
    // Differs from files handled one by one, where a failed file counts as completed, as the drop
    // of 2002 files below shows. A failed merge leaves the count at 0.
    EXPECT_EQ(cardAt(0).completed(), 0);
}

TEST_F(PipelineTest, ProgressIsCoalescedAndBelongsToItsRun) {
    ResultCard& card = drop({file("clip.mov")}, DropTarget::compress(CompressionPreset::videoDiscord10MB));
    // With a single input, the fraction the engine reports is used directly as the card's
    // progress.
    EngineCall& call = *engines->pending("compress")[0];
    call.progress(0.2);
    call.progress(0.4);
    call.progress(0.6);
    // The first report queues a turn on the main thread and the next two only replace the value it
    // will read. When that turn runs it finds 0.6; 0.2 and 0.4 are never shown.
    EXPECT_EQ(main.pendingCount(), 1u); // three reports, one post
    settle();
    EXPECT_DOUBLE_EQ(card.progress(), 0.6);

    finish(call, DropActionKind::compress);
    // Sent after the result but before either has been handled. The finished card must stay at 1
    // and not fall back to 0.9.
    call.progress(0.9); // a report the engine sent late
    settle();
    EXPECT_DOUBLE_EQ(card.progress(), 1);
    EXPECT_EQ(card.state(), ResultCard::State::done());

    // With two inputs progress counts finished inputs; the engine's own reports go nowhere.
    ResultCard& pair =
        drop({file("a.mov"), file("b.mov")}, DropTarget::compress(CompressionPreset::videoEmail25MB));
    auto calls = engines->pending("compress");
    calls[1]->progress(0.9);
    settle();
    // The 0.9 is ignored because it describes one file of two. Once that file is finished the
    // progress is 1 of 2, or 0.5.
    EXPECT_DOUBLE_EQ(pair.progress(), 0);
    finish(*calls[1], DropActionKind::compress);
    settle();
    EXPECT_DOUBLE_EQ(pair.progress(), 0.5);
}

TEST_F(PipelineTest, AReportOfAnEarlierRunNeverReachesTheCard) {
    ResultCard& card = drop({file("a.png")}, DropTarget::compress(CompressionPreset::imageExtreme));
    EngineCall& old = *engines->pending("compress")[0];
    const std::vector<ProcessedArtifact> none;
    // Neither kind of option is passed, so this starts the work again without changing any. The
    // first call stays unanswered and can still report, which is what the next lines make it do.
    appState->rerun(card.id(), std::nullopt, std::nullopt);
    old.progress(0.7);
    settle();
    // The new run hasn't reported anything, so a value of 0.7 here could only come from the run it
    // replaced.
    EXPECT_DOUBLE_EQ(card.progress(), 0);
    EXPECT_EQ(card.state(), ResultCard::State::running());
    // Nor does its result: the card shows only the new run's.
    finish(old, DropActionKind::compress);
    settle();
    EXPECT_EQ(card.outputs(), none);
    EXPECT_EQ(card.state(), ResultCard::State::running());
    // The old call has been answered by now, so the first pending one belongs to the new run.
    const ProcessedArtifact fresh = finish(*engines->pending("compress").at(0), DropActionKind::compress);
    settle();
    EXPECT_EQ(card.outputs(), std::vector{fresh});
    EXPECT_EQ(card.state(), ResultCard::State::done());
}

TEST_F(PipelineTest, AChainedResultIsPairedWithThePreviousOutputOfTheSameFile) {
    // A compress card with a video and an image; only the image goes on to Beautify.
    ResultCard& compressed =
        drop({file("clip.mov"), file("shot.png")}, DropTarget::action(DropActionKind::compress));
    auto calls = engines->pending("compress");
    // The two files get very different sizes on purpose of the check below. The image is second on
    // this card but will be first on the next one, so pairing by position would give it the
    // video's 9000 bytes and the video as its source.
    finish(*calls[0], DropActionKind::compress, SizeDeltaMetrics{9000, 3000});
    const ProcessedArtifact image = finish(*calls[1], DropActionKind::compress, SizeDeltaMetrics{800, 500});
    settle();
    ASSERT_EQ(compressed.state(), ResultCard::State::done());

    const Uuid compressedID = compressed.id();
    // Both outputs are dragged. Beautify doesn't take videos, so the new card ends up with the
    // image alone, and its positions no longer match those of the earlier card.
    const auto dragged = compressed.outputURLs();
    // The origin of a drag is found from the dragged files. The resulting id is then passed on
    // with the drop, and that id is what links the new card to the old one.
    ASSERT_EQ(appState->cardForOutputs(dragged), compressedID);
    ResultCard& beautified = drop(dragged, DropTarget::action(DropActionKind::beautify), compressedID);
    EXPECT_EQ(appState->cardCount(), 1u); // took the compress card's place
    EXPECT_EQ(beautified.previousID(), compressedID);
    EXPECT_EQ(beautified.inputs(), std::vector{image.outputURL});

    EngineCall& call = *engines->pending("beautify").at(0);
    ProcessedArtifact made =
        FakeEngines::artifactFor(call, DropActionKind::beautify, SizeDeltaMetrics{500, 700});
    FakeEngines::succeed(call, made);
    settle();
    ASSERT_EQ(beautified.outputs().size(), 1u);
    const ProcessedArtifact& chained = beautified.outputs()[0];
    EXPECT_EQ(chained.sourceURL, file("shot.png"));
    EXPECT_EQ(chained.actionHistory, (std::vector{DropActionKind::compress, DropActionKind::beautify}));
    // The starting size comes from the first step and the final size from the second: 800 to 500,
    // then 500 to 700, gives 800 to 700. In the same way the source is the user's shot.png and not
    // the compressed file between.
    EXPECT_EQ(chained.sizeMetrics, (SizeDeltaMetrics{800, 700}));
    EXPECT_EQ(chained.outputURL, made.outputURL);
    EXPECT_EQ(beautified.actionHistory(), (std::vector{DropActionKind::compress, DropActionKind::beautify}));
}

TEST_F(PipelineTest, ChainedCardsTakeThePlaceOfTheirPreviousCardOnlyWhileItIsShown) {
    ResultCard& older = drop({file("a.png")}, DropTarget::action(DropActionKind::cutout));
    finishAll("cutout", DropActionKind::cutout);
    const Uuid olderID = older.id();
    // Id and outputs are copied now because the chained card takes this card's place, after which
    // the reference must not be used.
    const auto olderOutputs = older.outputURLs();
    ResultCard& top = drop({file("b.png")}, DropTarget::action(DropActionKind::cutout));
    const Uuid topID = top.id();

    // The drag of the older card's outputs lands while that card is still shown: the new card takes index 1.
    appState->handleDrop(olderOutputs, DropTarget::action(DropActionKind::beautify), olderID);
    settle();
    ASSERT_EQ(appState->cardCount(), 2u);
    // The unrelated card stays at the top. The chained one fills the slot its predecessor had, so
    // the order the user sees doesn't change.
    EXPECT_EQ(appState->cardIDs()[0], topID);
    EXPECT_EQ(cardAt(1).previousID(), olderID);

    // Once the card it came from has left, a chained card goes to the top.
    const Uuid chainedID = appState->cardIDs()[1];
    finishAll("beautify", DropActionKind::beautify);
    const auto chainedOutputs = cardAt(1).outputURLs();
    // Holds the new card back after its drop has been accepted, which leaves time to remove the
    // card it was dragged from.
    staging->deferMaking = true;
    appState->handleDrop(chainedOutputs, DropTarget::action(DropActionKind::compress), chainedID);
    settle();
    appState->removeCard(chainedID);
    staging->answerPendingMakes();
    settle();
    ASSERT_EQ(appState->cardCount(), 2u);
    // The link to the previous card is kept although that card has gone. Only the position
    // changes: index 0, as for an ordinary new card.
    EXPECT_EQ(cardAt(0).previousID(), chainedID);
    EXPECT_EQ(appState->cardIDs()[1], topID);
}

TEST_F(PipelineTest, ARerunDeletesTheEarlierOutputsOnlyOnceTheEarlierRunHasDrained) {
    ResultCard& card = drop({file("a.png"), file("b.png")}, DropTarget::action(DropActionKind::cutout));
    auto calls = engines->pending("cutout");
    // One output is finished and on disk while the other call is still running, so the re-run has
    // both a file to delete and a run to wait for.
    const ProcessedArtifact early = finish(*calls[0], DropActionKind::cutout);
    settle();

    CutoutOptions white = card.cutoutOptions();
    white.solidWhiteBackground = true;
    const std::uint64_t savesBefore = preferences->saved.size();
    appState->rerun(card.id(), white, std::nullopt);
    EXPECT_EQ(card.cutoutOptions(), white);
    EXPECT_EQ(appState->preferences().cutoutOptions, white);
    EXPECT_EQ(preferences->saved.size(), savesBefore + 1);
    // Checked before settle(): the card is emptied and set running within the call to rerun()
    // itself, while the files behind the old outputs are dealt with later.
    EXPECT_TRUE(card.outputs().empty());
    EXPECT_EQ(card.state(), ResultCard::State::running());
    EXPECT_EQ(card.completed(), 0);
    EXPECT_TRUE(calls[1]->stop.stop_requested());
    settle();
    auto fresh = engines->pending("cutout");
    // Index 0 is the old run's stopped but unanswered call, and indexes 1 and 2 are the new run's.
    // The checks and answers below rely on this order.
    ASSERT_EQ(fresh.size(), 3u); // the earlier run's second call is still out
    EXPECT_EQ(fresh[1]->cutoutOptions, white);
    EXPECT_TRUE(std::filesystem::exists(early.outputURL)); // the earlier run has not drained yet

    // The earlier run's last call still wrote its file before it noticed: that file goes too.
    const ProcessedArtifact late = finish(*calls[1], DropActionKind::cutout);
    settle();
    EXPECT_FALSE(std::filesystem::exists(early.outputURL));
    EXPECT_FALSE(std::filesystem::exists(late.outputURL));
    // The late result's file is deleted and it isn't listed either, even though it came from the
    // same card.
    EXPECT_TRUE(card.outputs().empty());

    // Starts at index 1, since fresh[0] is the old call that was answered above.
    finish(*fresh[1], DropActionKind::cutout);
    finish(*fresh[2], DropActionKind::cutout);
    settle();
    EXPECT_EQ(card.outputs().size(), 2u);
    EXPECT_EQ(card.state(), ResultCard::State::done());
    // A re-run plays no cue of its own; the superseded run never ended the card.
    EXPECT_EQ(soundNames(), (std::vector<std::string>{std::string(Feedback::kPopSound),
                                                      std::string(Feedback::kSuccessSound)}));
}

TEST_F(PipelineTest, ARerunOfAFinishedCardKeepsFilesOutsideItsSession) {
    ResultCard& card = drop({file("a.png")}, DropTarget::beautify(BeautifyAspectRatio::automatic));
    EngineCall& call = *engines->pending("beautify")[0];
    ProcessedArtifact elsewhere = FakeEngines::artifactFor(call, DropActionKind::beautify);
    // Places the output next to the staging area instead of in the card's session folder. A re-run
    // may delete what lies in that folder, but a file elsewhere could belong to the user and has
    // to stay.
    elsewhere.outputURL = folder.write("elsewhere/a_out.png", "x");
    FakeEngines::succeed(call, elsewhere);
    settle();
    BeautifyConfig config = card.beautifyConfig();
    config.presetID = "mesh_dusk";
    appState->rerun(card.id(), std::nullopt, config);
    settle();
    EXPECT_TRUE(std::filesystem::exists(elsewhere.outputURL));
    // Options given to a re-run become the new preference as well as going to the engine.
    EXPECT_EQ(appState->preferences().beautifyConfig.presetID, "mesh_dusk");
    EXPECT_EQ(engines->pending("beautify").at(0)->beautifyConfig->presetID, "mesh_dusk");
}

TEST_F(PipelineTest, RemovingARunningCardCancelsItsWorkQuietly) {
    ResultCard& card = drop({file("a.png"), file("b.png")}, DropTarget::action(DropActionKind::cutout));
    // A QPointer turns null when its object is destroyed and doesn't keep it alive, so it shows
    // the moment the card really goes, which is later than its removal from the list.
    QPointer<ResultCard> watched(&card);
    auto calls = engines->pending("cutout");
    finish(*calls[0], DropActionKind::cutout);
    settle();
    const std::size_t sounds = cues->sounds.size();
    appState->removeCard(card.id());
    // The card leaves the list at once, before its remaining call has answered.
    EXPECT_EQ(appState->cardCount(), 0u);
    EXPECT_TRUE(calls[1]->stop.stop_requested());
    engines->answerStoppedCalls();
    settle();
    // The card was kept alive until its last engine call answered, ended cancelled without a cue, and is
    // gone.
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(cues->sounds.size(), sounds);
}

TEST_F(PipelineTest, CopiedTextIsJoinedInTheOrderTheInputsFinish) {
    ResultCard& card = drop({file("a.png"), file("b.png"), file("c.png")}, DropTarget::renameCopyText());
    // b is answered and settled first, then a and c together. The text must follow that order,
    // unlike output files, which are sorted into input order.
    FakeEngines::text(engines->pendingFor("extractText", file("b.png")), "text b");
    settle();
    EXPECT_TRUE(clipboard->texts.empty()); // nothing goes to the clipboard before the end
    FakeEngines::text(engines->pendingFor("extractText", file("a.png")), "text a");
    FakeEngines::text(engines->pendingFor("extractText", file("c.png")), "text c");
    settle();
    // Comparing with a list of one entry also shows that the clipboard was written once, with a
    // blank line between the texts, and not once per input.
    EXPECT_EQ(clipboard->texts, std::vector<std::string>{"text b\n\ntext a\n\ntext c"});
    EXPECT_EQ(card.copiedText(), "text b\n\ntext a\n\ntext c");
    EXPECT_EQ(card.state(), ResultCard::State::done());
    EXPECT_EQ(appState->banner()->text, "Text copied to the clipboard");
    EXPECT_TRUE(engines->all("apply").empty());
    // This pill produces text and nothing else, so the session folder exists but must stay empty.
    EXPECT_TRUE(std::filesystem::is_empty(card.sessionDirectory()));

    // All recognitions failing write nothing to the clipboard.
    ResultCard& failed = drop({file("d.png")}, DropTarget::renameCopyText());
    FakeEngines::fail(*engines->pending("extractText")[0], QuilloryError::noTextRecognized());
    settle();
    EXPECT_EQ(failed.state(),
              ResultCard::State::failed(QuilloryError::noTextRecognized().localizedDescription()));
    // The single entry is the one from the first card.
    EXPECT_EQ(clipboard->texts.size(), 1u);
}

TEST_F(PipelineTest, RenameModeDecidesWhereAndUnderWhichAccessNamesAreApplied) {
    // Safe copies go into the session under an unrestricted access, whatever the services allow.
    ResultCard& copies = drop({file("a.png")}, DropTarget::action(DropActionKind::smartRename));
    // No mode has been set yet, so this part runs with the one from the default preferences, which
    // has to be safeCopy.
    ASSERT_EQ(engines->pending("propose").size(), 1u);
    FakeEngines::propose(*engines->pending("propose")[0], "2024-05 Receipt");
    settle();
    EngineCall& copy = *engines->pending("apply").at(0);
    EXPECT_EQ(copy.mode, RenameMode::safeCopy);
    EXPECT_EQ(copy.outputDirectory, copies.sessionDirectory());
    // Being a different object from the services' access isn't enough to tell which rules apply,
    // so the next line checks its type as well.
    EXPECT_NE(copy.access, services->access);
    EXPECT_NE(dynamic_cast<const UnrestrictedFileRenameAccess*>(copy.access.get()), nullptr);
    FakeEngines::renamed(copy);
    settle();
    EXPECT_FALSE(copies.canUndoRename());

    // In place: beside the original, under the services' access, with the preferred language.
    useRenameMode(RenameMode::inPlace);
    appState->updatePreferences(
        [](QuilloryPreferences& p) { p.renameLanguage = RenameLanguagePreference::chinese; });
    ResultCard& inPlace = drop({file("b.png")}, DropTarget::smartRenamePill());
    // The language preference reaches the engine as the code "zh", already at the proposal stage.
    EXPECT_EQ(engines->pending("propose").at(0)->language, "zh");
    FakeEngines::propose(*engines->pending("propose")[0], "2024-05 发票");
    useRenameMode(RenameMode::safeCopy); // a running job keeps the mode it started with
    settle();
    EngineCall& rename = *engines->pending("apply").at(0);
    EXPECT_EQ(rename.mode, RenameMode::inPlace);
    // In-place results go to the folder of the original and not to the session folder, so the
    // services' access has to cover that folder.
    EXPECT_EQ(rename.outputDirectory, file("b.png").parent_path());
    EXPECT_EQ(rename.access, services->access);
    FakeEngines::renamed(rename);
    settle();
    EXPECT_TRUE(inPlace.canUndoRename());

    // The copy-text pill never renames, in either mode.
    useRenameMode(RenameMode::inPlace);
    drop({file("c.png")}, DropTarget::renameCopyText());
    EXPECT_TRUE(engines->pending("propose").empty());
    EXPECT_EQ(engines->pending("extractText").size(), 1u);
}

TEST_F(PipelineTest, AnInPlaceOutputThatKeptItsNameIsListedButNotUndoable) {
    useRenameMode(RenameMode::inPlace);
    ResultCard& card = drop({file("2024-05 Receipt.png")}, DropTarget::smartRenamePill());
    // The proposal equals the file's present name without its extension, so applying it moves
    // nothing and an undo would have nothing to move back.
    FakeEngines::propose(*engines->pending("propose")[0], "2024-05 Receipt");
    settle();
    FakeEngines::renamed(*engines->pending("apply")[0]);
    settle();
    EXPECT_EQ(card.outputs().size(), 1u);
    EXPECT_FALSE(card.canUndoRename());
}

TEST_F(PipelineTest, AStartedRenameInPlaceLandsAndStaysUndoableAfterTheCardIsCancelled) {
    useRenameMode(RenameMode::inPlace);
    ResultCard& card = drop({file("a.png"), file("b.png")}, DropTarget::smartRenamePill());
    // Only a gets its proposal, so at the moment of the cancellation one rename has started and
    // the other is still waiting for a name.
    FakeEngines::propose(engines->pendingFor("propose", file("a.png")), "2024-05 Alpha");
    settle();
    ASSERT_EQ(engines->pending("apply").size(), 1u);
    EngineCall& started = *engines->pending("apply")[0];
    // The token has no stop source behind it, so cancelling the card can't reach this call. Giving
    // up halfway would leave a renamed file that no card knows about and that can't be undone.
    EXPECT_FALSE(started.stop.stop_possible()); // a started rename is not stopped

    appState->cancelCard(card.id());
    // b's proposal arrives after the cancellation: its rename never starts.
    FakeEngines::propose(engines->pendingFor("propose", file("b.png")), "2024-05 Beta");
    settle();
    // Counts answered calls too, so it would also notice a second rename that had started and
    // already finished.
    EXPECT_EQ(engines->all("apply").size(), 1u);
    EXPECT_EQ(card.state(), ResultCard::State::running()); // waits for the rename that has started

    FakeEngines::renamed(started);
    settle();
    EXPECT_EQ(card.state(), ResultCard::State::cancelled());
    ASSERT_EQ(card.outputs().size(), 1u);
    EXPECT_TRUE(card.canUndoRename());

    appState->undoRenames(card.id());
    settle();
    FakeEngines::restored(*engines->pending("undo").at(0));
    settle();
    // The restored file was the card's only output, and a card emptied by an undo is removed.
    EXPECT_EQ(appState->cardCount(), 0u);
}

TEST_F(PipelineTest, ARenameInPlaceThatLandsAfterTheIslandWasClearedBringsItsCardBack) {
    useRenameMode(RenameMode::inPlace);
    drop({file("a.png")}, DropTarget::smartRenamePill());
    FakeEngines::propose(*engines->pending("propose")[0], "2024-05 Alpha");
    settle();
    // Clears the island while the rename is out. The file on disk will change anyway, so the card
    // has to return, or the user would have no way to undo it.
    appState->clearIsland();
    settle();
    EXPECT_EQ(appState->cardCount(), 0u);

    FakeEngines::renamed(*engines->pending("apply").at(0));
    settle();
    ASSERT_EQ(appState->cardCount(), 1u);
    EXPECT_TRUE(cardAt(0).canUndoRename());
    EXPECT_EQ(cardAt(0).outputs().size(), 1u);
    // Its session folder is held again, so the card can be removed (and released) like any other.
    EXPECT_EQ(staging->protectionOf(cardAt(0).sessionDirectory()), 1);
}

TEST_F(PipelineTest, UndoRestoresNewestFirstAndRemovesAnEmptiedCard) {
    ResultCard& card = renamedInPlaceCard();
    ASSERT_TRUE(card.canUndoRename());
    // Copied because the card is removed when its last output is restored, and the id is still
    // needed after that.
    const Uuid id = card.id();
    appState->undoRenames(id);
    appState->undoRenames(id); // a double click: one pass only
    settle();
    EXPECT_TRUE(appState->isUndoingRenames(id));
    std::vector<std::filesystem::path> order;
    // The undos are sent one at a time: the next call appears once the answer to the previous one
    // has been settled. Taking the first pending call each time therefore records the order in
    // which the app state asks for them.
    while (!engines->pending("undo").empty()) {
        EngineCall& undo = *engines->pending("undo")[0];
        order.push_back(undo.undone->sourceURL);
        EXPECT_EQ(undo.access, services->access);
        FakeEngines::restored(undo);
        settle();
    }
    // The reverse of the input order a, b, c. Undoing in reverse lets a name that a later rename
    // took become free before an earlier file needs it.
    EXPECT_EQ(order, (std::vector{file("c.png"), file("b.png"), file("a.png")}));
    EXPECT_EQ(appState->banner()->text, "Rename undone");
    EXPECT_EQ(appState->cardCount(), 0u);
    EXPECT_FALSE(appState->isUndoingRenames(id));
}

TEST_F(PipelineTest, AFailedUndoIsReportedAndItsOutputStaysUndoable) {
    ResultCard& card = renamedInPlaceCard();
    appState->undoRenames(card.id());
    settle();
    FakeEngines::restored(*engines->pending("undo").at(0)); // c
    settle();
    // The pass runs c, b, a. The failure of b in the middle must not end it: a is still restored,
    // and b is the one output left on the card.
    FakeEngines::fail(*engines->pending("undo").at(0), QuilloryError::renameSourceMissing("2024-05 b.png"));
    settle();
    EXPECT_EQ(appState->banner()->text,
              QuilloryError::renameSourceMissing("2024-05 b.png").localizedDescription());
    FakeEngines::restored(*engines->pending("undo").at(0)); // a
    settle();
    // The warning about b gives way to this text, because the pass as a whole did restore
    // something. The second pass below, which restores nothing, keeps its warning.
    EXPECT_EQ(appState->banner()->text, "Rename undone");
    ASSERT_EQ(card.outputs().size(), 1u);
    EXPECT_EQ(card.outputs()[0].sourceURL, file("b.png"));
    EXPECT_TRUE(card.canUndoRename());

    // A pass whose every undo fails shows only warnings and removes nothing.
    appState->undoRenames(card.id());
    settle();
    FakeEngines::fail(*engines->pending("undo").at(0), QuilloryError::nothingToUndo());
    settle();
    EXPECT_EQ(appState->banner()->style, IslandBanner::Style::warning);
    EXPECT_EQ(card.outputs().size(), 1u);
    EXPECT_TRUE(card.canUndoRename());
}

TEST_F(PipelineTest, SteppingBackNeverReleasesTheFoldersTheRestoredCardNeeds) {
    // a -> b -> c, each chained onto the previous one's outputs.
    ResultCard& a = drop({file("a.png")}, DropTarget::action(DropActionKind::cutout));
    finishAll("cutout", DropActionKind::cutout);
    // The id and folder of each card are read while it is shown, since the next chained card
    // replaces it and the references must not be used after that.
    const Uuid aID = a.id();
    const auto aFolder = a.sessionDirectory();
    ResultCard& b = drop(a.outputURLs(), DropTarget::action(DropActionKind::beautify), aID);
    finishAll("beautify", DropActionKind::beautify);
    const Uuid bID = b.id();
    const auto bFolder = b.sessionDirectory();
    ResultCard& c = drop(b.outputURLs(), DropTarget::action(DropActionKind::compress), bID);
    finishAll("compress", DropActionKind::compress);
    const Uuid cID = c.id();
    const auto cFolder = c.sessionDirectory();
    EXPECT_EQ(appState->cardIDs(), std::vector{cID});
    // c's inputs lie in b's folder, which is held for c as long as c is shown.
    EXPECT_EQ(staging->protectionOf(bFolder), 2);

    appState->revertToPrevious(cID);
    EXPECT_EQ(appState->cardIDs(), std::vector{bID});
    // Only the card that left gives up its folder. Deleting a's folder here would take away the
    // files that the restored b was made from.
    EXPECT_EQ(staging->released, std::vector{cFolder}); // not a's: b's inputs are a's outputs
    // Two holds: one for the folder as a's own session, and one because b's input lies in it. b's
    // folder goes from 2 to 1, as the hold for c's input has ended.
    EXPECT_EQ(staging->protectionOf(aFolder), 2);
    EXPECT_EQ(staging->protectionOf(bFolder), 1);

    appState->removeCard(bID);
    EXPECT_EQ(staging->released, (std::vector{cFolder, bFolder}));
    // A chain's folders are released one after the other: a's once b's deferred deletion is over.
    EXPECT_TRUE(staging->finishRelease()); // c's
    EXPECT_TRUE(staging->finishRelease()); // b's
    // Checked before settle(): b's deletion is over, but the release of a's folder follows in a
    // later turn, so it isn't in the list yet.
    EXPECT_EQ(staging->released, (std::vector{cFolder, bFolder}));
    settle();
    EXPECT_EQ(staging->released, (std::vector{cFolder, bFolder, aFolder}));
    EXPECT_EQ(staging->protectionOf(aFolder), 0);
    EXPECT_EQ(staging->protectionOf(bFolder), 0);

    // Stepping back on a card without a previous card, or on one no longer shown, changes nothing.
    ResultCard& lone = drop({file("z.png")}, DropTarget::action(DropActionKind::cutout));
    const int changes = contentChanges;
    appState->revertToPrevious(lone.id());
    appState->revertToPrevious(bID);
    // An unchanged counter shows that both calls returned without touching the list. The second
    // used an id that is no longer shown, which must be accepted quietly.
    EXPECT_EQ(contentChanges, changes);
}

TEST_F(PipelineTest, ShelfFilesAndShownInputsKeepTheirStagingFoldersProtected) {
    const auto inbox = staging->root() / "Inbox";
    const auto dropped = folder.write("Staging/Inbox/Dropped Image.png", "png");
    appState->addToShelf({dropped});
    settle();
    // The protection applies to the folder that holds the file, not to the file itself.
    EXPECT_EQ(staging->protectionOf(inbox), 1);
    ResultCard& card = drop({dropped}, DropTarget::action(DropActionKind::cutout));
    EXPECT_EQ(staging->protectionOf(inbox), 1); // one protection however many holders
    appState->clearShelf();
    EXPECT_EQ(staging->protectionOf(inbox), 1); // still a shown card's input
    appState->removeCard(card.id());
    // The shelf and the card have both let go by now, and the protection ends with the last
    // holder.
    EXPECT_EQ(staging->protectionOf(inbox), 0);
    // Files outside the staging root are never protected.
    appState->addToShelf({file("a.png")});
    settle();
    // Looks for an entry and not for a count of zero, so a protection that was taken and given
    // back would be noticed too.
    EXPECT_EQ(staging->protections.count(file("a.png").parent_path()), 0u);
}

TEST_F(PipelineTest, ClearingTheIslandCancelsEveryCardAndReleasesEveryFolder) {
    ResultCard& done = drop({file("a.png")}, DropTarget::action(DropActionKind::cutout));
    finishAll("cutout", DropActionKind::cutout);
    const auto doneFolder = done.sessionDirectory();
    ResultCard& running = drop({file("b.png")}, DropTarget::action(DropActionKind::cutout));
    const auto runningFolder = running.sessionDirectory();
    appState->addToShelf({file("c.png")});
    settle();
    // Pinned first, so that the clear has something to undo, and before the counter is read, so
    // that this change isn't counted below.
    appState->setPinned(true);
    const int changes = contentChanges;

    appState->clearIsland();
    EXPECT_EQ(appState->cardCount(), 0u);
    EXPECT_TRUE(appState->shelf().empty());
    EXPECT_FALSE(appState->isPinned());
    // Cards, shelf and pin are all cleared within one content change.
    EXPECT_EQ(contentChanges, changes + 1);
    EXPECT_TRUE(engines->pending("cutout").at(0)->stop.stop_requested());
    // Its banner offers the undo; the folders stay until that time is over.
    ASSERT_TRUE(appState->banner());
    EXPECT_EQ(appState->banner()->action, IslandBanner::Action::undoClearIsland);
    EXPECT_TRUE(staging->released.empty());
    // The folders may go only when the undo is no longer possible, since a restored card needs its
    // files.
    scheduler.advance(AppState::kUndoClearDuration);
    settle();
    EXPECT_FALSE(appState->canUndoClearIsland());
    EXPECT_FALSE(appState->banner());
    // One release chain per cleared card.
    EXPECT_EQ(staging->released, (std::vector{runningFolder, doneFolder}));
}

TEST_F(PipelineTest, UndoBringsBackWhatTheClearTookAway) {
    ResultCard& done = drop({file("a.png")}, DropTarget::action(DropActionKind::cutout));
    finishAll("cutout", DropActionKind::cutout);
    const Uuid doneID = done.id();
    const auto doneFolder = done.sessionDirectory();
    ResultCard& running = drop({file("b.png")}, DropTarget::action(DropActionKind::cutout));
    const Uuid runningID = running.id();
    const auto inbox = staging->root() / "Inbox";
    const auto held = folder.write("Staging/Inbox/held.png", "png");
    appState->addToShelf({file("c.png"), held});
    settle();
    appState->setPinned(true);
    const int heldBefore = staging->protectionOf(inbox);
    // The value itself must be 1. Two equal zeros would satisfy the later comparisons without
    // showing that anything was held.
    ASSERT_EQ(heldBefore, 1);

    appState->clearIsland();
    settle();
    // While the undo is offered, the shelf's Inbox file is still held.
    EXPECT_EQ(staging->protectionOf(inbox), heldBefore);
    // A card made meanwhile stays first.
    ResultCard& fresh = drop({file("d.png")}, DropTarget::action(DropActionKind::cutout));
    const Uuid freshID = fresh.id();
    appState->undoClearIsland();
    settle();
    ASSERT_EQ(appState->cardCount(), 3u);
    // The cleared cards come back below the new one and keep the order they had among themselves.
    EXPECT_EQ(appState->cardIDs(), (std::vector{freshID, runningID, doneID}));
    EXPECT_EQ(cardAt(2).state(), ResultCard::State::done());
    // The clear has already asked this card's work to stop, so it returns as cancelled and isn't
    // resumed.
    EXPECT_EQ(cardAt(1).state(), ResultCard::State::cancelled());
    ASSERT_EQ(appState->shelf().size(), 2u);
    EXPECT_EQ(appState->shelf()[0].url, file("c.png"));
    EXPECT_TRUE(appState->isPinned());
    EXPECT_FALSE(appState->banner());
    EXPECT_FALSE(appState->canUndoClearIsland());
    EXPECT_EQ(staging->protectionOf(inbox), heldBefore);
    // The undo's time running out afterwards releases nothing.
    scheduler.advance(AppState::kUndoClearDuration);
    settle();
    // The undo must also call off the delayed release. Otherwise the folders of the restored cards
    // would be deleted when the time runs out.
    EXPECT_TRUE(staging->released.empty());
    EXPECT_EQ(staging->protectionOf(doneFolder), 1);
    // A second undo does nothing.
    appState->undoClearIsland();
    settle();
    EXPECT_EQ(appState->cardCount(), 3u);
}

TEST_F(PipelineTest, ABigDropRunsEveryInputAndReportsEachFailureOnItsOwn) {
    std::vector<std::filesystem::path> urls;
    for (int i = 0; i < 2000; ++i) {
        urls.push_back(file("shot " + std::to_string(i) + (i % 2 ? ".png" : ".jpg")));
    }
    urls.push_back(folder.path() / "in" / "line\nbreak.png");
    // The space after \xfe is needed: a hex escape takes in every hex digit that follows it, so a
    // name going on with a letter such as b would change the byte.
    urls.push_back(folder.path() / "in" / std::string("bad\xff\xfe utf8.png"));
    ResultCard& card = drop(urls, DropTarget::compress(CompressionPreset::imageStripExifOnly));
    ASSERT_EQ(card.inputs().size(), 2002u);
    auto calls = engines->pending("compress");
    ASSERT_EQ(calls.size(), 2002u);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // Indexes 0, 3, 6 up to 2001 fail, which makes 668 failures and leaves 1334 outputs of
        // 2002. Changing the number of files changes both totals below.
        if (i % 3 == 0) {
            FakeEngines::fail(*calls[i], QuilloryError::fileNotReadable(calls[i]->inputs[0].filename()));
        } else {
            // No file is written for these results, as the checks look at the card's lists and not
            // at the disk.
            FakeEngines::succeed(*calls[i], FakeEngines::artifactFor(*calls[i], DropActionKind::compress));
        }
    }
    // Results that arrive together are applied together: far fewer main-thread turns than results.
    EXPECT_EQ(main.pendingCount(), 1u);
    settle();
    EXPECT_EQ(card.state(), ResultCard::State::done());
    // Failed inputs count as completed too, otherwise a card with failures would never reach the
    // full count.
    EXPECT_EQ(card.completed(), 2002);
    EXPECT_EQ(card.failures().size(), 668u);
    EXPECT_EQ(card.outputs().size(), 1334u);
    // Names with a line break or bytes that are not UTF-8 pass through as they are.
    EXPECT_EQ(card.inputs()[2000], urls[2000]);
    EXPECT_EQ(card.inputs()[2001], urls[2001]);
    // The last input, 2001, is divisible by three and fails, so the last output is that of input
    // 2000, the name with the line break.
    EXPECT_EQ(card.outputs().back().sourceURL, urls[2000]);
}

TEST_F(PipelineTest, SizeTotalsAndAlreadyOptimalOfACompressionCard) {
    ResultCard& card =
        drop({file("a.png"), file("b.png"), file("c.png")}, DropTarget::action(DropActionKind::compress));
    EXPECT_FALSE(card.sizeTotals());
    // With no outputs yet the answer is false. A plain check over an empty list would be true and
    // would call a card optimal that has only just started.
    EXPECT_FALSE(card.allAlreadyOptimal());
    auto calls = engines->pending("compress");
    finish(*calls[0], DropActionKind::compress, SizeDeltaMetrics{1000, 400});
    finish(*calls[1], DropActionKind::compress); // no metrics: skipped
    ProcessedArtifact optimal =
        FakeEngines::artifactFor(*calls[2], DropActionKind::compress, SizeDeltaMetrics{2000, 2000});
    optimal.metadata[ArtifactMetadataKey::alreadyOptimal] = "true";
    FakeEngines::succeed(*calls[2], optimal);
    settle();
    // The sums run over the outputs that have metrics: 1000 + 2000 before and 400 + 2000 after.
    // The output without any is left out and not counted as zero bytes saved.
    EXPECT_EQ(card.sizeTotals(), (ResultCard::SizeTotals{3000, 2400}));
    // One of three outputs carries the mark, and all of them must.
    EXPECT_FALSE(card.allAlreadyOptimal());

    ResultCard& unchanged =
        drop({file("d.png")}, DropTarget::compress(CompressionPreset::imageSmart));
    ProcessedArtifact same =
        FakeEngines::artifactFor(*engines->pending("compress")[0], DropActionKind::compress);
    same.metadata[ArtifactMetadataKey::alreadyOptimal] = "true";
    FakeEngines::succeed(*engines->pending("compress")[0], same);
    settle();
    EXPECT_TRUE(unchanged.allAlreadyOptimal());
    // The card is finished, but its one output has no metrics, so there is no total at all and not
    // a total of zero.
    EXPECT_FALSE(unchanged.sizeTotals());
}

TEST_F(PipelineTest, CardForOutputsNeedsOneShownCardHoldingEveryFile) {
    ResultCard& first = drop({file("a.png"), file("b.png")}, DropTarget::action(DropActionKind::cutout));
    finishAll("cutout", DropActionKind::cutout);
    ResultCard& second = drop({file("c.png")}, DropTarget::action(DropActionKind::cutout));
    finishAll("cutout", DropActionKind::cutout);
    const auto firstOutputs = first.outputURLs();
    const auto secondOutputs = second.outputURLs();

    // An empty list must match no card, although every card trivially holds all of its files.
    EXPECT_FALSE(appState->cardForOutputs({}));
    EXPECT_EQ(appState->cardForOutputs({firstOutputs[1]}), first.id());
    EXPECT_EQ(appState->cardForOutputs(firstOutputs), first.id());
    // Each file is an output of a shown card, but no single card holds both, so the drag has no
    // one origin.
    EXPECT_FALSE(appState->cardForOutputs({firstOutputs[0], secondOutputs[0]}));
    // Goes up from the card's folder and back into it, so it names the same file with a different
    // spelling. The match has to compare normalised paths.
    const auto roundabout = firstOutputs[0].parent_path() / ".." / firstOutputs[0].parent_path().filename() /
                            firstOutputs[0].filename();
    EXPECT_EQ(appState->cardForOutputs({roundabout}), first.id());
    EXPECT_FALSE(appState->cardForOutputs({file("a.png")})); // an input is not an output
}

// The app state may go while work is still out: a drop being classified or waiting for its folder, a run's
// engine calls, a cancellation on its way, an undo pass. Whatever answers afterwards finds nothing to change
// and plays, copies or touches nothing.
TEST_F(PipelineTest, AnswersThatArriveAfterTheAppStateIsGoneChangeNothing) {
    // A row starts some work and leaves it halfway, then plays the answers once the app state is
    // gone. The answering part must not use appState, which is null by then.
    struct Case {
        const char* name;
        std::function<void()> leaveWorkOut;
        std::function<void()> answer;
    };
    // The functions capture by reference and look up appState when they run, so the table can be
    // built once although each row makes a new app state.
    const std::vector<Case> cases = {
        {"a drop being classified",
         [&] { appState->handleDrop({file("a.png")}, DropTarget::action(DropActionKind::cutout)); },
         [&] { settle(); }},
        {"a drop waiting for its folder",
         [&] {
             staging->deferMaking = true;
             appState->handleDrop({file("a.png")}, DropTarget::action(DropActionKind::cutout));
             settle();
         },
         [&] {
             // Left on, the flag would also hold back the folder of any later drop that uses the
             // same staging fake.
             staging->deferMaking = false;
             staging->answerPendingMakes();
             settle();
         }},
        {"a run's progress and result",
         [&] { drop({file("clip.mov")}, DropTarget::compress(CompressionPreset::videoDiscord10MB)); },
         [&] {
             // The calls belong to the fake engines, which the test keeps, so they can still be
             // found and answered after the app state has been destroyed.
             EngineCall& call = *engines->pending("compress").at(0);
             call.progress(0.5);
             finish(call, DropActionKind::compress);
             settle();
         }},
        {"a name proposal", [&] { drop({file("a.png")}, DropTarget::smartRenamePill()); },
         [&] {
             FakeEngines::propose(*engines->pending("propose").at(0), "2024-05 Alpha");
             settle();
         }},
        {"a cancellation",
         [&] {
             ResultCard& card = drop({file("a.png")}, DropTarget::action(DropActionKind::cutout));
             // The card is cancelled but its call isn't answered, so the cancellation is still on
             // its way when the app state goes.
             appState->cancelCard(card.id());
         },
         [&] {
             engines->answerStoppedCalls();
             settle();
         }},
        {"an undo pass",
         [&] {
             // The helper has already landed three renames in place, so this leaves the first undo
             // of three waiting for its answer.
             appState->undoRenames(renamedInPlaceCard().id());
             settle();
         },
         [&] {
             FakeEngines::restored(*engines->pending("undo").at(0));
             settle();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeAppState();
        c.leaveWorkOut();
        // Counted after the work was started, because starting it can itself play sounds or touch
        // folders, and before the reset, so that effects of the destruction would be noticed as
        // well.
        const std::size_t sounds = cues->sounds.size();
        const std::size_t copies = clipboard->texts.size();
        const std::size_t touches = staging->touched.size();
        const std::size_t releases = staging->released.size();
        // Destroys the app state with the work still out. A callback that held a plain pointer to
        // it would now use freed memory when the answers arrive.
        appState.reset();
        c.answer();
        EXPECT_EQ(cues->sounds.size(), sounds);
        EXPECT_EQ(clipboard->texts.size(), copies);
        EXPECT_EQ(staging->touched.size(), touches);
        EXPECT_EQ(staging->released.size(), releases);
    }
}

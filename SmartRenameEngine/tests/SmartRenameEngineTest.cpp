// SPDX-License-Identifier: GPL-3.0-or-later
// Proposals from the engine: from recognised lines (fast, no recogniser) for the naming rules and the model
// attempt with a stand-in generator, and end to end on a few small rendered pictures for the recogniser's
// part.
#include "AsyncSemaphore.h"
#include "BoundedWait.h"
#include "CancellableWork.h"
#include "Cancellation.h"
#include "DeterministicOCRFilenameBuilder.h"
#include "Executor.h"
#include "RenameTestLines.h"
#include "RenameTextSupport.h"
#include "SmartRenameEngine.h"
#include "TestFolder.h"
#include "TextFixtures.h"
#include "UnicodeText.h"

#include "CaughtError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace quillory;
using namespace std::chrono_literals;
using quillory::test::midMarch2026;
using quillory::test::TestFolder;
using quillory::test::textLine;
namespace fixtures = quillory::testing;

namespace {

// A generator that stands in for a language model: answers at once, fails, or hangs until it is cancelled
// (then answers late, which must be dropped). Shared with the engine, so a hung call may outlive the test.
class FakeGenerator final : public FilenameLanguageModel {
public:
    enum class Behaviour { answer, fail, hang };

    FakeGenerator(Behaviour behaviour, std::string reply, bool available = true)
        : behaviour_(behaviour), reply_(std::move(reply)), available_(available) {}

    // An empty optional means the model can be used; any text is the reason why it can't. The
    // engine must respect this and not call generate, which the tests check through calls().
    [[nodiscard]] std::optional<std::string> languageModelUnavailableReason() const override {
        return available_ ? std::nullopt : std::optional<std::string>("switched off");
    }

    // Counts the call, keeps the request and wakes waiters before acting on the behaviour, so a
    // failing or hanging call is visible to the tests just like an answered one.
    [[nodiscard]] std::string generate(const FilenameModelRequest& request, std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        ++calls_;
        lastRequest_ = request;
        changed_.notify_all();
        if (behaviour_ == Behaviour::fail) {
            throw std::runtime_error("model failed");
        }
        if (behaviour_ == Behaviour::hang) {
            // The predicate is never true, so only a stop request ends this wait; with a token
            // that never stops, the call would block for good. Waiting releases the mutex, so
            // calls() and lastRequest() stay usable meanwhile. Afterwards control falls through to
            // the return, which gives the late answer.
            changed_.wait(lock, stop, [] { return false; });
        }
        return reply_;
    }

    // Locks because a test may read the count while generate runs on another thread.
    [[nodiscard]] int calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    [[nodiscard]] std::optional<FilenameModelRequest> lastRequest() {
        std::lock_guard lock(mutex_);
        return lastRequest_;
    }
    // The condition tests the count and not the notification, so a call made before the wait began
    // is not missed.
    void waitUntilCalled() {
        std::unique_lock lock(mutex_);
        test::await(changed_, lock, [this] { return calls_ > 0; }, "the model call");
    }

private:
    // These three never change after construction and are read without the lock; the mutex guards
    // the count and the last request.
    const Behaviour behaviour_;
    const std::string reply_;
    const bool available_;
    std::mutex mutex_;
    // The plain std::condition_variable has no wait that takes a stop token, which the hanging
    // behaviour needs.
    std::condition_variable_any changed_;
    int calls_ = 0;
    std::optional<FilenameModelRequest> lastRequest_;
};

// A model deadline far beyond any answer a stand-in gives; only the tests of the deadline itself pass a short one.
SmartRenameEngine::Options fixedDateOptions(bool useLanguageModel = true,
                                            Scheduler::Clock::duration timeout = test::kWaitLimit) {
    // The date function ignores the path and always gives the same day in March 2026, so expected
    // names can start with a literal "2026-03" and the paths needn't exist.
    return {useLanguageModel, timeout, [](const std::filesystem::path&) { return midMarch2026(); }};
}

// A null generator means no model attempt at all. The caller keeps its own shared pointer to a
// fake, so calls can still be counted after a temporary engine is gone.
SmartRenameEngine engineWith(std::shared_ptr<FilenameLanguageModel> generator,
                             SmartRenameEngine::Options options = fixedDateOptions()) {
    return SmartRenameEngine(std::move(options), std::make_shared<RenameUndoManager>(10),
                             TextRecognitionService(fixtures::unhurriedRecognition()), std::move(generator));
}

// The second number falls in reading order; the third is the prominence that ranks lines for the
// model. Here both orders agree, with Amazon first at 0.9, then 0.6, then 0.4.
std::vector<OCRTextLine> invoiceLines() {
    return {textLine("Amazon", 0.9, 0.9), textLine("Invoice", 0.8, 0.6),
            textLine("Total Due $42.00", 0.7, 0.4)};
}

QuilloryError::Case failureCase(const std::function<void()>& operation) {
    return test::caughtError(operation).errorCase();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

// Built without a generator argument, the engine falls back to the system's own, unlike the tests
// that pass a fake or null.
TEST(SmartRenameEngine, TheSystemsOwnGeneratorNeverNamesAFile) {
    EXPECT_FALSE(SmartRenameEngine::isLanguageModelAvailable());
    const SmartRenameEngine engine(fixedDateOptions(), std::make_shared<RenameUndoManager>(10));
    const RenameProposal proposal =
        engine.proposeName("/scans/IMG_0001.JPG", invoiceLines(), std::nullopt, {});
    EXPECT_FALSE(proposal.usedLanguageModel);
    // Checked against the builder and against a literal: the first shows that the engine changes
    // nothing in the builder's result, the second would catch a change in the builder itself.
    EXPECT_EQ(proposal.proposedStem,
              DeterministicOCRFilenameBuilder::build(invoiceLines(), midMarch2026(), std::nullopt, false));
    // Date prefix, then category, then the name found in the text; the amount due stays out.
    EXPECT_EQ(proposal.proposedStem, "2026-03_Invoice_Amazon");
    // Lower-cased from JPG, while originalURL keeps the path as it was given.
    EXPECT_EQ(proposal.fileExtension, "jpg");
    EXPECT_EQ(proposal.originalURL, "/scans/IMG_0001.JPG");
    EXPECT_EQ(proposal.nameLanguage, "en");
    EXPECT_EQ(proposal.extractedText, "Amazon\nInvoice\nTotal Due $42.00");
}

// Looks for parts instead of whole names, so a row pins only the rule in its title and leaves the
// rest of the stem to the builder.
TEST(SmartRenameEngine, ProposalLanguageCategoryAndScrubbing) {
    struct Case {
        const char* name;
        std::vector<OCRTextLine> lines;
        std::optional<std::string> preferredLanguage;
        const char* file;
        const char* language;
        std::vector<std::string> expectedParts;
        std::vector<std::string> forbiddenParts;
    };
    // In the second row " EN_us" is trimmed, lower-cased and cut to "en", and the category word
    // follows it: the same Chinese lines that gave 发票 now give Invoice. In the last row the
    // address and the number share one line, and fragments such as "415" are forbidden too, so a
    // half-removed number would also fail.
    const Case cases[] = {
        {"Chinese text names in Chinese",
         {textLine("发票", 0.9, 0.9), textLine("京东商城 订单", 0.8, 0.5)},
         std::nullopt,
         "/a/scan.png",
         "zh",
         {"2026-03_发票"},
         {}},
        {"a preferred language wins over the text",
         {textLine("发票", 0.9, 0.9), textLine("京东商城 订单", 0.8, 0.5)},
         " EN_us",
         "/a/scan.png",
         "en",
         {"2026-03_Invoice"},
         {}},
        {"a PDF without a category is a document",
         {textLine("Quarterly planning notes", 0.9, 0.5)},
         std::nullopt,
         "/a/notes.pdf",
         "en",
         {"2026-03_Document"},
         {}},
        {"an e-mail address and a phone number never reach the name",
         {textLine("Invoice", 0.9, 0.9), textLine("ana.lopez@example.com +1 415 555 0100", 0.8, 0.85)},
         std::nullopt,
         "/a/scan.png",
         "en",
         {"2026-03_Invoice"},
         {"example", "@", "415", "0100"}},
    };
    // The generator reports itself unavailable, so these names come from the builder alone.
    const SmartRenameEngine engine =
        engineWith(std::make_shared<FakeGenerator>(FakeGenerator::Behaviour::answer, "", false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RenameProposal proposal = engine.proposeName(c.file, c.lines, c.preferredLanguage, {});
        EXPECT_EQ(proposal.nameLanguage, c.language);
        for (const std::string& part : c.expectedParts) {
            EXPECT_TRUE(contains(proposal.proposedStem, part)) << proposal.proposedStem;
        }
        for (const std::string& part : c.forbiddenParts) {
            EXPECT_FALSE(contains(proposal.proposedStem, part)) << proposal.proposedStem;
        }
        // The limit counts characters as a reader sees them, not bytes: a Chinese character takes
        // three bytes in UTF-8 but counts once.
        EXPECT_LE(UnicodeText::graphemeCount(proposal.proposedStem), 42U);
    }
}

// A list without lines and a line of nothing but whitespace are treated alike: an error, not a
// name made of the date alone.
TEST(SmartRenameEngine, NoReadableTextIsNoTextRecognized) {
    const SmartRenameEngine engine = engineWith(nullptr);
    for (const auto& lines : {std::vector<OCRTextLine>{}, std::vector<OCRTextLine>{textLine(" \n ", 0.5)}}) {
        EXPECT_EQ(failureCase([&] { (void)engine.proposeName("/a/blank.png", lines, std::nullopt, {}); }),
                  QuilloryError::Case::noTextRecognized);
    }
}

TEST(SmartRenameEngine, ModelAttemptIsUsedOnlyWhenItAnswersUsefullyInTime) {
    using Behaviour = FakeGenerator::Behaviour;
    // What the engine falls back to whenever the model's answer can't be used; equal to the name
    // it gives without any model.
    const std::string builderName = "2026-03_Invoice_Amazon";
    struct Case {
        const char* name;
        Behaviour behaviour;
        std::string reply;
        bool available;
        bool useLanguageModel;
        std::string expectedStem;
        bool expectedUsedModel;
        int expectedCalls;
    };
    const Case cases[] = {
        {"a useful answer in time", Behaviour::answer, "AWS Invoice", true, true, "2026-03_AWS_Invoice", true,
         1},
        {"the model switched off in the options", Behaviour::answer, "AWS Invoice", true, false, builderName,
         false, 0},
        {"no model on this system", Behaviour::answer, "AWS Invoice", false, true, builderName, false, 0},
        {"an answer after the deadline", Behaviour::hang, "AWS Invoice", true, true, builderName, false, 1},
        {"a failing model", Behaviour::fail, "", true, true, builderName, false, 1},
        {"a sentence instead of a name", Behaviour::answer, "Here is a good name for your file", true, true,
         builderName, false, 1},
        {"an answer holding an e-mail address", Behaviour::answer, "Receipt_ana.lopez@example.com", true,
         true, "2026-03_Receipt", true, 1},
        {"an answer that tries to leave the folder", Behaviour::answer, "../../etc/passwd", true, true,
         "2026-03_etc_passwd", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake per row, so that its count starts at zero.
        auto generator = std::make_shared<FakeGenerator>(c.behaviour, c.reply, c.available);
        // Only the hanging model meets a short deadline; the others get one no loaded machine can miss.
        const auto timeout = c.behaviour == Behaviour::hang ? Scheduler::Clock::duration(50ms) : 60s;
        const SmartRenameEngine engine =
            engineWith(generator, fixedDateOptions(c.useLanguageModel, timeout));
        const RenameProposal proposal = engine.proposeName("/a/scan.png", invoiceLines(), std::nullopt, {});
        EXPECT_EQ(proposal.proposedStem, c.expectedStem);
        EXPECT_EQ(proposal.usedLanguageModel, c.expectedUsedModel);
        EXPECT_EQ(generator->calls(), c.expectedCalls);
    }

    // The model is told the engine's own date prefix, language and category.
    auto generator = std::make_shared<FakeGenerator>(Behaviour::answer, "AWS Invoice");
    (void)engineWith(generator).proposeName("/a/scan.png", invoiceLines(), std::nullopt, {});
    // Empty if the model was never asked, hence the assertion before it is used.
    const std::optional<FilenameModelRequest> request = generator->lastRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->datePrefix, "2026-03");
    EXPECT_EQ(request->language, NameLanguage::en);
    EXPECT_EQ(request->categoryHint, "Invoice");
    // The amount does reach the model as context, although the builder leaves it out of the name.
    EXPECT_EQ(request->largestText, (std::vector<std::string>{"Amazon", "Invoice", "Total Due $42.00"}));
}

TEST(SmartRenameEngine, CancellingDuringOrBeforeTheModelAttemptGivesNoProposal) {
    auto generator = std::make_shared<FakeGenerator>(FakeGenerator::Behaviour::hang, "AWS Invoice");
    // With a deadline as long as this, only the stop request can end the hanging call. A deadline
    // passing first would yield the builder's name instead of a cancellation.
    const SmartRenameEngine engine = engineWith(generator, fixedDateOptions(true, 60s));
    std::stop_source stop;
    // Waits for the call to begin, so the stop arrives in the middle of it and not before.
    // Declared after the stop source and the generator it uses, the thread is joined before either
    // is destroyed.
    std::jthread canceller([&] {
        generator->waitUntilCalled();
        stop.request_stop();
    });
    EXPECT_THROW((void)engine.proposeName("/a/scan.png", invoiceLines(), std::nullopt, stop.get_token()),
                 CancellationError);

    auto untouched = std::make_shared<FakeGenerator>(FakeGenerator::Behaviour::answer, "AWS Invoice");
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW((void)engineWith(untouched).proposeName("/a/scan.png", invoiceLines(), std::nullopt,
                                                         stopped.get_token()),
                 CancellationError);
    // A token already stopped must be noticed before the model is asked, even though this fake
    // would have answered at once.
    EXPECT_EQ(untouched->calls(), 0);
}

TEST(SmartRenameEngine, ModelRequestIsScrubbedBoundedAndOrderedByProminence) {
    // The lines stand in reading order, while the prominence values rank them differently: Receipt
    // at 0.9 comes after Starbucks at 0.7. That gap is what lets the checks tell the two orders
    // apart.
    std::vector<OCRTextLine> lines{
        textLine("Bill To:", 0.99, 0.2),       textLine("Ana Lopez", 0.95, 0.2),
        textLine("12 Rose Street", 0.91, 0.2), textLine("Starbucks", 0.80, 0.7),
        textLine("Receipt", 0.75, 0.9),        textLine("Contact ana.lopez@example.com", 0.70, 0.5),
        textLine("Latte", 0.65, 0.7), // equal prominence to Starbucks: keeps its reading order after it
    };
    // All fillers share prominence 0.1, below every line above, and ties keep reading order, so
    // number 59 ranks last. Together they hold more than 3000 characters, which gives the length
    // limit something to act on.
    for (int i = 0; i < 60; ++i) {
        lines.push_back(
            textLine("filler line " + std::to_string(i) + " " + std::string(40, 'x'), 0.6 - i * 0.009, 0.1));
    }
    const FilenameModelRequest request =
        SmartRenameEngine::makeModelRequest(lines, "2026-03", NameLanguage::zh, RenameCategory::receipt);
    EXPECT_EQ(request.datePrefix, "2026-03");
    EXPECT_EQ(request.language, NameLanguage::zh);
    EXPECT_EQ(request.categoryHint, "Receipt"); // English whatever the name language
    // The first three by prominence: 0.9, then the two at 0.7 in reading order. The contact line,
    // at 0.5, comes fourth and is left out.
    EXPECT_EQ(request.largestText, (std::vector<std::string>{"Receipt", "Starbucks", "Latte"}));
    // The name and the street follow "Bill To:" and must go with it; the address is cut out of its
    // own line, whose first word "Contact" stays, as the next check shows.
    for (const char* personal : {"Ana", "Rose Street", "example.com", "@"}) {
        EXPECT_FALSE(contains(request.text, personal)) << personal;
    }
    // Prominence decides which lines are kept, but the kept ones go back into reading order:
    // Starbucks comes before the more prominent Receipt.
    EXPECT_TRUE(contains(request.text, "Starbucks\nReceipt\nContact")) << request.text; // reading order
    EXPECT_LE(UnicodeText::graphemeCount(request.text), SmartRenameEngine::kModelTextLimit);
    EXPECT_FALSE(contains(request.text, "filler line 59")); // beyond the 40 most prominent lines

    std::vector<OCRTextLine> few{textLine("one", 0.9, 0.2), textLine("two", 0.8, 0.2)};
    // Screenshot and document say nothing about the content, so the model is told "unknown" rather
    // than a word it might copy into the name.
    for (const auto& [category, hint] :
         {std::pair{RenameCategory::screenshot, "unknown"}, std::pair{RenameCategory::document, "unknown"},
          std::pair{RenameCategory::webPage, "Web"}}) {
        const FilenameModelRequest small =
            SmartRenameEngine::makeModelRequest(few, "2026-03", NameLanguage::en, category);
        EXPECT_EQ(small.categoryHint, hint);
        // With fewer than three lines, all of them are listed and nothing is padded.
        EXPECT_EQ(small.largestText, (std::vector<std::string>{"one", "two"}));
        EXPECT_EQ(small.text, "one\ntwo");
    }
}

// End to end through the recogniser: kept to three small pictures, since each recognition takes a while.
TEST(SmartRenameEngineRecognition, NamesRenderedPicturesByTheirDateAndContent) {
    TestFolder folder;
    // The upper-case extension is deliberate: the proposal below must carry "png".
    fixtures::writeTextImage(folder / "IMG_0001.PNG", "Amazon\nInvoice\nOrder 112-3345\nTotal Due 42.00");
    // Needs a font with Chinese glyphs, or the picture would hold no characters to recognise.
    fixtures::writeTextImage(folder / "scan.png", "发票\n订单号 发票金额\n京东商城",
                             {"Noto Sans CJK SC 36", 40});
    // The file's own date names it (no fixed date); no language model.
    SmartRenameEngine engine(SmartRenameEngine::Options{}, std::make_shared<RenameUndoManager>(10),
                             TextRecognitionService(fixtures::unhurriedRecognition()), nullptr);

    const auto english = test::boundedOutcome<RenameProposal>(
        [&](auto done) { engine.analyzeAndProposeName(folder / "IMG_0001.PNG", std::nullopt, {}, done); });
    ASSERT_TRUE(succeeded(english)) << std::get<1>(english).description;
    const RenameProposal& invoice = std::get<0>(english);
    // Worked out from the same file with the same functions, so the check holds whatever day the
    // test runs.
    const std::string prefix =
        RenameTextSupport::datePrefix(RenameTextSupport::fileDate(folder / "IMG_0001.PNG"));
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(invoice.proposedStem.rfind(prefix + "_", 0), 0U) << invoice.proposedStem;
    EXPECT_TRUE(contains(invoice.proposedStem, "Invoice")) << invoice.proposedStem;
    EXPECT_TRUE(contains(invoice.proposedStem, "Amazon")) << invoice.proposedStem;
    EXPECT_EQ(invoice.fileExtension, "png");
    EXPECT_EQ(invoice.nameLanguage, "en");
    EXPECT_FALSE(invoice.usedLanguageModel);
    // Fragments only, since the exact recognised text depends on the recogniser and its data.
    EXPECT_TRUE(contains(invoice.extractedText, "Total Due")) << invoice.extractedText;

    const SmartRenameEngine dated = engineWith(nullptr);
    // The blocking call, while the English picture went through the callback version, so both
    // entry points meet a real recognition.
    const RenameProposal chinese =
        dated.analyzeAndProposeNameSynchronously(folder / "scan.png", std::nullopt, {});
    EXPECT_EQ(chinese.proposedStem.rfind("2026-03_发票", 0), 0U) << chinese.proposedStem;
    EXPECT_TRUE(contains(chinese.proposedStem, "京东")) << chinese.proposedStem;
    EXPECT_EQ(chinese.nameLanguage, "zh");
}

TEST(SmartRenameEngineRecognition, RecognitionFailuresPassThroughUnchanged) {
    TestFolder folder;
    fixtures::writePlainImage(folder / "blank.png", 200, 120);
    fixtures::writePDF(folder / "locked.pdf", {612, 792, 0, "Secret", true});
    // The length is given because the literal holds zero bytes and would otherwise end at the
    // first. It is split after \x18 because the following "f" is a hex digit and would be read as
    // part of the escape.
    folder.write("clip.mp4", std::string("\0\0\0\x18"
                                         "ftypisom\0\0\0\0isommp41",
                                         24));
    folder.write("broken.png", "not really a PNG");
    fixtures::writeTextImage(folder / "words.png", "Quarterly report", {"Noto Sans 28", 30});

    const RecognitionSettings unhurried = fixtures::unhurriedRecognition();
    // Differs from the unhurried settings in the language alone, so the failure can only come from
    // the missing language data.
    RecognitionSettings missingData = unhurried;
    missingData.languages = "zzz_missing";
    RecognitionSettings hurried;
    hurried.pageTimeLimit = std::chrono::milliseconds(1);
    struct Case {
        const char* file;
        RecognitionSettings settings;
        QuilloryError::Case error;
        // The error's text: the file's name when the file is at fault, a fixed word when the
        // recogniser is, and empty when there was simply nothing to read.
        std::string carried;
    };
    // missing.png is never written. words.png is a readable picture used twice, so its two errors
    // come from the settings.
    const Case cases[] = {
        {"blank.png", unhurried, QuilloryError::Case::noTextRecognized, ""},
        {"locked.pdf", unhurried, QuilloryError::Case::pdfLoadFailed, "locked.pdf"},
        {"clip.mp4", unhurried, QuilloryError::Case::unsupportedFileType, "clip.mp4"},
        {"broken.png", unhurried, QuilloryError::Case::imageDecodingFailed, "broken.png"},
        {"missing.png", unhurried, QuilloryError::Case::fileNotReadable, "missing.png"},
        // A recogniser that can't start or runs out of time is not a broken picture.
        {"words.png", missingData, QuilloryError::Case::renderPipelineFailed, "ocr-engine"},
        {"words.png", hurried, QuilloryError::Case::renderPipelineFailed, "ocr-timeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SmartRenameEngine engine(fixedDateOptions(), std::make_shared<RenameUndoManager>(10),
                                 TextRecognitionService(c.settings), nullptr);
        const auto outcome = test::boundedOutcome<RenameProposal>(
            [&](auto done) { engine.analyzeAndProposeName(folder / c.file, std::nullopt, {}, done); });
        ASSERT_FALSE(succeeded(outcome));
        const Failure& failure = std::get<1>(outcome);
        // A failure may hold only a description without a typed error; printing it tells what
        // happened before the next lines read the error.
        ASSERT_TRUE(failure.error.has_value()) << failure.description;
        EXPECT_EQ(failure.error->errorCase(), c.error);
        EXPECT_EQ(failure.error->text(), c.carried);
    }
}

TEST(SmartRenameEngineRecognition, OnlyRecognitionHoldsASharedPermit) {
    TestFolder folder;
    fixtures::writeTextImage(folder / "receipt.png", "Starbucks\nReceipt", {"Noto Sans 28", 30});
    auto generator = std::make_shared<FakeGenerator>(FakeGenerator::Behaviour::hang, "Coffee Receipt");
    SmartRenameEngine engine = engineWith(generator, fixedDateOptions(true, 60s));

    // With every recognition permit taken elsewhere, the proposal waits in line without starting.
    AsyncSemaphore& permits = recognitionPermits();
    // Holds the grant callbacks until runAll, so held is still 0 after the loop and changes on
    // this thread only.
    ManualExecutor grants;
    int held = 0;
    for (int i = 0; i < 3; ++i) {
        permits.acquire({}, grants, [&](bool granted) { held += granted ? 1 : 0; });
    }
    grants.runAll();
    ASSERT_EQ(held, 3);

    std::stop_source stop;
    // The callback captures this promise by reference, so the test has to wait for the outcome
    // before it ends, as it does on both paths below.
    std::promise<Outcome<RenameProposal>> result;
    engine.analyzeAndProposeName(
        folder / "receipt.png", std::nullopt, stop.get_token(),
        [&](Outcome<RenameProposal> outcome) { result.set_value(std::move(outcome)); });
    // The request has joined the queue by the time the call returns, so it can be checked without
    // waiting.
    EXPECT_EQ(permits.waitingCount(), 1);
    EXPECT_EQ(generator->calls(), 0);
    // One of the three goes to the waiting proposal and the others become free; the count must be
    // back at three once its recognition is over.
    permits.release();
    permits.release();
    permits.release();

    // While the model call hangs, the permit is already back for other files. A recognition that fails ends
    // the call without a model call: its outcome ends the wait as well, and tells why.
    std::future<Outcome<RenameProposal>> pending = result.get_future();
    // Watching the call count alone would run into the wait limit if recognition failed; watching
    // the future too ends the wait at once.
    test::awaitTrue(
        [&] { return generator->calls() > 0 || pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        "the model call");
    if (generator->calls() == 0) {
        const Outcome<RenameProposal> early = pending.get();
        FAIL() << "ended before the model call: "
               << (succeeded(early) ? std::string("a proposal") : std::get<1>(early).description);
    }
    // If the permit were held until the proposal was complete, only two would be free here and a
    // slow model would hold up the recognition of other files.
    EXPECT_EQ(permits.availablePermits(), 3);
    // Releases the hanging model call; the result must be a cancellation and not the builder's
    // fallback name.
    stop.request_stop();
    const Outcome<RenameProposal> outcome = test::await(pending, "the cancelled proposal");
    ASSERT_FALSE(succeeded(outcome));
    EXPECT_TRUE(std::get<1>(outcome).isCancellation());
}

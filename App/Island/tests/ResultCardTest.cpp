// SPDX-License-Identifier: GPL-3.0-or-later
// The result card over a real app state: what it shows in each state, which buttons it offers, what the
// buttons reach in the app state and the desktop services, and its option controls.
#include "Views/BeautifyQuickBar.h"
#include "Toolkit/ChipButton.h"
#include "Views/CutoutToggles.h"
#include "Views/DragOutSourceView.h"
#include "Toolkit/IconButton.h"
#include "Toolkit/IslandMetrics.h"
#include "Toolkit/IslandText.h"
#include "Toolkit/IslandTheme.h"
#include "Views/ResultCardView.h"
#include "ViewTestSupport.h"

#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

namespace quillory::island {
namespace {

using quillory::test::EngineCall;
using quillory::test::FakeEngines;

// Engine calls stay pending until a test answers them, so a test can look at a card before,
// between and after the answers. The helpers here settle after each answer, so that the card has
// taken it in by the time the test reads it.
class ResultCardTest : public test::IslandViewTest {
protected:
    // Answers the oldest call of `operation` with an output named `outputName` in the call's folder.
    void succeedAs(const std::string& operation, const std::string& outputName, DropActionKind action,
                   std::optional<SizeDeltaMetrics> metrics = std::nullopt,
                   std::optional<std::string> extractedText = std::nullopt) {
        // The at() call throws when nothing is pending, so a drop that never reached the engine
        // fails the test here instead of reading past the list.
        EngineCall& call = *engines->pending(operation).at(0);
        ProcessedArtifact artifact = FakeEngines::artifactFor(call, action, metrics);
        // The test picks the name, and with it the extension, so that an output can have another
        // format than its input.
        artifact.outputURL = call.outputDirectory / outputName;
        artifact.extractedText = std::move(extractedText);
        FakeEngines::succeed(call, artifact);
        settle();
    }
    // Leaves a finished in-place rename as the newest card. The mode has to be set before the
    // drop, and each step is settled before the next because the apply call is made only once the
    // proposed name has been taken in.
    void renameInPlace(const std::string& name) {
        appState->updatePreferences([](QuilloryPreferences& p) { p.renameMode = RenameMode::inPlace; });
        settle();
        drop({file(name)}, DropTarget::smartRenamePill());
        FakeEngines::propose(*engines->pending("propose").at(0), "2024-05 Receipt");
        settle();
        FakeEngines::renamed(*engines->pending("apply").at(0));
        settle();
    }
    // Asks isHidden() rather than isVisible(), because the tests never show the card view itself,
    // and a child of an unshown parent is never visible. A null widget, for a part the card does
    // not have, counts as not shown.
    bool shown(const QWidget* widget) const { return widget != nullptr && !widget->isHidden(); }
};

// A card's status is the action's name while a single file runs, a count while several run, the
// error's message after a failure, "Cancelled" after a stop, and empty once it is done.
TEST_F(ResultCardTest, StatusFollowsTheCardsState) {
    ResultCard& single = drop({file("a.png")}, DropTarget::action(DropActionKind::compress));
    EXPECT_EQ(ResultCardView::statusText(single), "Compress");

    std::vector<std::filesystem::path> ten;
    for (int i = 0; i < 10; ++i) {
        ten.push_back(file("m" + std::to_string(i) + ".png"));
    }
    ResultCard& many = drop(ten, DropTarget::action(DropActionKind::cutout));
    // The first pending call is fetched anew on each turn, because an answered call leaves the
    // list and the next one moves up. Three answers out of ten inputs read "3 / 10".
    for (int i = 0; i < 3; ++i) {
        EngineCall& call = *engines->pending("cutout").at(0);
        FakeEngines::succeed(call, FakeEngines::artifactFor(call, DropActionKind::cutout));
        settle();
    }
    EXPECT_EQ(ResultCardView::statusText(many), "3 / 10");

    ResultCard& failed = drop({file("f.png")}, DropTarget::action(DropActionKind::beautify));
    // The expected text is taken from the card's own state, so the test does not depend on the
    // wording of the error.
    FakeEngines::fail(*engines->pending("beautify").at(0), QuilloryError::renderPipelineFailed("stage"));
    settle();
    ASSERT_EQ(failed.state().phase, ResultCard::State::Phase::failed);
    EXPECT_EQ(ResultCardView::statusText(failed), QString::fromStdString(failed.state().message));

    // The first card's call was never answered, so it is still running and can be cancelled. The
    // status is read only after the engine has answered the stopped call.
    appState->cancelCard(single.id());
    engines->answerStoppedCalls();
    settle();
    EXPECT_EQ(ResultCardView::statusText(single), "Cancelled");

    ResultCard& done = doneCard({file("d.png")}, DropTarget::action(DropActionKind::compress), "compress");
    EXPECT_EQ(ResultCardView::statusText(done), "");
}

// The layout is computed from the card alone (no view is made): which parts each state shows, and that the
// rows it shows stack inside the card, one below the other, with the card's height ending after the last.
TEST_F(ResultCardTest, LayoutShowsTheStatesPartsAndStacksItsRows) {
    using Action = CardQuickAction;
    using Tone = CardTextTone;
    // The card comes from a function, so that a row's drops and answers happen only when the loop
    // reaches it. The four flags and three lists are what the layout must contain for that state.
    struct Case {
        const char* name;
        std::function<ResultCard&()> make;
        bool running, back, dragsOut, badge;
        std::vector<Tone> status; // the tones of the status texts below the badge
        std::vector<Action> actions;
        CardOptions options;
    };
    // The cards, one per state; each is made when its row is checked.
    const auto compress = DropTarget::action(DropActionKind::compress);
    // This call is left unanswered to keep the card running. It therefore stays pending during the
    // later rows, which is why they answer the newest call with back() and not the first.
    const auto running = [&]() -> ResultCard& { return drop({file("r.png")}, compress); };
    const auto failed = [&]() -> ResultCard& {
        ResultCard& card = drop({file("f.png")}, DropTarget::action(DropActionKind::beautify));
        FakeEngines::fail(*engines->pending("beautify").back(), QuilloryError::renderPipelineFailed("x"));
        settle();
        return card;
    };
    // Cancelling alone does not finish the card; the stopped call has to be answered before the
    // layout is that of a cancelled card.
    const auto cancelled = [&]() -> ResultCard& {
        ResultCard& card = drop({file("c.png")}, compress);
        appState->cancelCard(card.id());
        engines->answerStoppedCalls();
        settle();
        return card;
    };
    // With both sizes known the card gets a badge in place of a status text. The next maker passes
    // no sizes, so its card names the output instead.
    const auto saved = [&]() -> ResultCard& {
        return doneCard({file("s.jpg")}, compress, "compress", SizeDeltaMetrics{2'000'000, 500'000});
    };
    const auto unmeasured = [&]() -> ResultCard& { return doneCard({file("u.jpg")}, compress, "compress"); };
    const auto cutOut = [&]() -> ResultCard& {
        return doneCard({file("o.png")}, DropTarget::action(DropActionKind::cutout), "cutout");
    };
    const auto beautified = [&]() -> ResultCard& {
        return doneCard({file("b.png")}, DropTarget::action(DropActionKind::beautify), "beautify");
    };
    // The result is text and not a file, so this card has nothing to drag, copy as a file or
    // reveal; it offers only the copying of its text.
    const auto copiedText = [&]() -> ResultCard& {
        ResultCard& card = drop({file("t.png")}, DropTarget::renameCopyText());
        FakeEngines::text(*engines->pending("extractText").back(), "Total 12.00");
        settle();
        return card;
    };
    // Passing the first card's id to the drop links the two steps. That link is what gives the
    // finished card its back button, while its option controls follow the last action, compress,
    // which has none.
    const auto chained = [&]() -> ResultCard& {
        ResultCard& first = doneCard({file("h.png")}, DropTarget::action(DropActionKind::cutout), "cutout");
        drop(first.outputURLs(), compress, first.id());
        // The newest compress call is the chained one; the first in the list can still be the call
        // left open by the running row.
        EngineCall& call = *engines->pending("compress").back();
        FakeEngines::succeed(call, FakeEngines::artifactFor(call, DropActionKind::compress));
        settle();
        return cardAt(0);
    };
    using Options = CardOptions;
    const std::vector<Action> onFiles{Action::copy, Action::reveal}; // copy and reveal the outputs
    const std::vector<Action> copyText{Action::copyText};
    const std::vector<Tone> secondary{Tone::secondary}; // the action, "Cancelled" or the output's name
    const std::vector<Tone> failure{Tone::failure};
    // clang-format off
    const std::vector<Case> cases = {
        // name         card        running back   drags  badge  status     actions   options
        {"running",     running,    true,   false, false, false, secondary, {},       Options::none},
        {"failed",      failed,     false,  false, false, false, failure,   {},       Options::none},
        {"cancelled",   cancelled,  false,  false, false, false, secondary, {},       Options::none},
        {"saved",       saved,      false,  false, true,  true,  {},        onFiles,  Options::none},
        {"unmeasured",  unmeasured, false,  false, true,  false, secondary, onFiles,  Options::none},
        {"cut out",     cutOut,     false,  false, true,  false, secondary, onFiles,  Options::cutout},
        {"beautified",  beautified, false,  false, true,  false, secondary, onFiles,  Options::beautify},
        {"copied text", copiedText, false,  false, false, false, {},        copyText, Options::none},
        {"chained",     chained,    false,  true,  true,  false, secondary, onFiles,  Options::none},
    };
    // clang-format on
    constexpr double kOptionsHeight = 30;
    // A row is checked in two parts: first which parts the layout contains, then that their
    // rectangles stack without overlapping.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ResultCard& card = c.make();
        // The caller supplies the height of the option controls, since the layout is computed
        // without any widgets. It counts only for a card that has options, which the last check of
        // the loop confirms.
        const CardLayout layout = ResultCardView::layoutCard(card, card::kWidth, kOptionsHeight);
        EXPECT_EQ(layout.running, c.running);
        EXPECT_EQ(layout.backAt.has_value(), c.back);
        EXPECT_EQ(layout.dragsOut, c.dragsOut);
        EXPECT_EQ(layout.badge.has_value(), c.badge);
        // Tones and actions are copied out of the layout so that a mismatch in number or order
        // fails in one comparison, with positions left to the checks below.
        std::vector<Tone> tones;
        for (const CardText& text : layout.status) {
            tones.push_back(text.tone);
        }
        EXPECT_EQ(tones, c.status);
        std::vector<Action> actions;
        for (const auto& [action, at] : layout.quickActions) {
            actions.push_back(action);
        }
        EXPECT_EQ(actions, c.actions);
        EXPECT_EQ(layout.options, c.options);
        // The box with the copied text appears exactly in the row whose only action is copying
        // text, so the action list tells which row that is.
        EXPECT_EQ(layout.copiedText.has_value(), c.actions == copyText);

        // The title ends before the header's buttons.
        EXPECT_LE(layout.title.right(), (layout.backAt ? *layout.backAt : layout.removeAt).x());
        // Every row lies inside the card's padding, below the preview and below the row before it.
        const double size = card::kIconButtonSize;
        // Collects one rectangle for each row of the card; parts that are missing in this state
        // add nothing.
        std::vector<QRectF> rows;
        if (layout.badge) {
            rows.push_back(layout.badge->rect);
        }
        for (const CardText& text : layout.status) {
            rows.push_back(text.rect);
        }
        // The buttons stand side by side, so they count as one row from the first button's left
        // edge to the last one's right. The check for empty must come first, as front() and back()
        // need an element.
        if (!layout.quickActions.empty()) {
            const QPointF first = layout.quickActions.front().second;
            const QPointF last = layout.quickActions.back().second;
            rows.push_back(QRectF(first, QPointF(last.x() + size, first.y() + size)));
        }
        // The layout gives the options a position but no width, so a width of 1 is used and only
        // their top, left and height are really tested.
        if (layout.options != CardOptions::none) {
            rows.push_back(QRectF(QPointF(layout.optionsAt), QSizeF(1, kOptionsHeight)));
        }
        // Rows were gathered by kind, not by position, and the walk below needs them from top to
        // bottom.
        std::sort(rows.begin(), rows.end(),
                  [](const QRectF& a, const QRectF& b) { return a.top() < b.top(); });
        // Starts at the preview's lower edge and moves down row by row, so an overlap shows as a
        // top that lies above the previous bottom.
        double bottom = layout.preview.bottom();
        for (const QRectF& row : rows) {
            EXPECT_GE(row.top(), bottom);
            EXPECT_GE(row.left(), card::kPadding);
            EXPECT_LE(row.right(), card::kWidth - card::kPadding);
            bottom = row.bottom();
        }
        // (Widget rows stand at whole pixels, so the last one may end up to a pixel above its true place.)
        EXPECT_GE(layout.height, bottom + card::kPadding);
        // The height may exceed the last row plus padding by less than 2, which allows for
        // rounding to whole pixels but not for a forgotten gap.
        EXPECT_LT(layout.height, bottom + card::kPadding + 2);
        // Only a card with option controls makes room for them.
        const double withoutOptions = ResultCardView::layoutCard(card, card::kWidth, 0).height;
        EXPECT_EQ(layout.height - withoutOptions, c.options == CardOptions::none ? 0 : kOptionsHeight);
    }
}

// The chained card is still running here, so the title comes from the chain of actions and does
// not wait for an output.
TEST_F(ResultCardTest, TitleNamesTheChainInOrder) {
    ResultCard& cutout = doneCard({file("p.png")}, DropTarget::action(DropActionKind::cutout), "cutout");
    const Uuid first = cutout.id();
    ResultCard& chained =
        drop(cutout.outputURLs(), DropTarget::beautify(BeautifyAspectRatio::square1x1), first);
    EXPECT_EQ(ResultCardView::titleText(chained), QString::fromUtf8("Cut Out → Beautify"));
}

// Case is dropped, spellings of one format are folded together, and only the part after the last
// dot counts. Without the folding, photo.jpeg turning into photo.jpg would look like a change of
// format in the next test.
TEST_F(ResultCardTest, ExtensionsNormalise) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.JPEG", "jpg"},  {"a.jpe", "jpg"},    {"a.jpg", "jpg"},
        {"a.HEIF", "heic"}, {"a.tif", "tiff"},   {"a.Png", "png"},
        {"a.webp", "webp"}, {"noextension", ""}, {"archive.tar.gz", "gz"}};
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(ResultCardView::normalizedExtension(name), expected) << name;
    }
}

// A png that becomes a webp gets its new name shown. There is no name when jpeg and jpg are merely
// two spellings, when the output is a PDF, or when the card has two files.
TEST_F(ResultCardTest, ConvertedNameOnlyForASingleImageThatChangedFormat) {
    ResultCard& webp = drop({file("shot.png")}, DropTarget::compress(CompressionPreset::imageWebP));
    succeedAs("compress", "shot.webp", DropActionKind::compress, SizeDeltaMetrics{1000, 400});
    EXPECT_EQ(ResultCardView::convertedFileName(webp), QString("shot.webp"));

    ResultCard& jpeg = drop({file("photo.jpeg")}, DropTarget::action(DropActionKind::compress));
    succeedAs("compress", "photo.jpg", DropActionKind::compress, SizeDeltaMetrics{1000, 400});
    EXPECT_EQ(ResultCardView::convertedFileName(jpeg), std::nullopt);

    ResultCard& pdf = drop({file("doc.png")}, DropTarget::action(DropActionKind::compress));
    succeedAs("compress", "doc.pdf", DropActionKind::compress);
    EXPECT_EQ(ResultCardView::convertedFileName(pdf), std::nullopt);

    ResultCard& two =
        drop({file("x.png"), file("y.png")}, DropTarget::compress(CompressionPreset::imageWebP));
    // Each call answers the oldest pending one, so the first answer goes to x.png and the second
    // to y.png.
    succeedAs("compress", "x.webp", DropActionKind::compress);
    succeedAs("compress", "y.webp", DropActionKind::compress);
    EXPECT_EQ(ResultCardView::convertedFileName(two), std::nullopt);
}

// Four finished compressions, from a clear saving to no sizes at all. A badge is a pair of its
// text and a flag, and among these cases the flag is true only for the file that was already
// optimal.
TEST_F(ResultCardTest, SummaryShowsTheSavingOrTheFileName) {
    ResultCard& saved = doneCard({file("a.jpg")}, DropTarget::action(DropActionKind::compress), "compress",
                                 SizeDeltaMetrics{2'000'000, 500'000});
    ResultCardView savedView(*appState, saved.id(), services());
    ASSERT_TRUE(ResultCardView::sizeBadge(saved));
    EXPECT_FALSE(ResultCardView::sizeBadge(saved)->second);
    // The badge is also the view's first status line, with the same text that the metrics
    // themselves produce.
    EXPECT_EQ(savedView.statusLines().front(),
              QString::fromStdString(SizeDeltaMetrics{2'000'000, 500'000}.badgeText()));

    ResultCard& optimal = drop({file("b.jpg")}, DropTarget::action(DropActionKind::compress));
    EngineCall& call = *engines->pending("compress").at(0);
    // Equal sizes together with the metadata entry stand for a file the engine could not make
    // smaller; the badge then says so instead of showing two equal sizes.
    ProcessedArtifact same =
        FakeEngines::artifactFor(call, DropActionKind::compress, SizeDeltaMetrics{800, 800});
    same.metadata[ArtifactMetadataKey::alreadyOptimal] = "true";
    FakeEngines::succeed(call, same);
    settle();
    EXPECT_EQ(ResultCardView::sizeBadge(optimal),
              std::make_pair(QString("Already optimal (saved 0%)"), true));

    // Stripping says what it did rather than a saving of a fraction of a percent.
    ResultCard& stripped = drop({file("s.jpg")}, DropTarget::compress(CompressionPreset::imageStripExifOnly));
    EngineCall& stripCall = *engines->pending("compress").at(0);
    // From 1,100,000 to 1,095,000 bytes is a saving of under half a percent, and both round to 1.1
    // MB. The preset in the metadata is what selects the wording about removed metadata.
    ProcessedArtifact lighter =
        FakeEngines::artifactFor(stripCall, DropActionKind::compress, SizeDeltaMetrics{1'100'000, 1'095'000});
    lighter.metadata[ArtifactMetadataKey::preset] = "imageStripExifOnly";
    FakeEngines::succeed(stripCall, lighter);
    settle();
    EXPECT_EQ(ResultCardView::sizeBadge(stripped),
              std::make_pair(QString::fromUtf8("1.1 MB \u2192 1.1 MB (metadata removed)"), false));

    ResultCard& unmeasured =
        doneCard({file("c.jpg")}, DropTarget::action(DropActionKind::compress), "compress");
    ResultCardView unmeasuredView(*appState, unmeasured.id(), services());
    // Without metrics there is no badge, and the output's file name takes its place as the only
    // status line.
    EXPECT_EQ(ResultCardView::sizeBadge(unmeasured), std::nullopt);
    EXPECT_EQ(unmeasuredView.statusLines(), QStringList{"c_out.jpg"});
}

// The card's inner width less the badge's padding leaves 140 points; in a wide face (the tests' DejaVu Sans)
// the already-optimal text and a typical saving are a little wider and are set narrower on one line; a text
// that no narrowing fits wraps at full width.
TEST_F(ResultCardTest, TheSizeBadgeStaysOneLineUnlessNoNarrowingFits) {
    // The width in points that the text may take; it is passed in, so no card is needed to test
    // the fitting.
    constexpr double kRoom = 140;
    const QString fits = QStringLiteral("1 KB → 1 KB (-5%)");
    const ResultCardView::BadgeText plain = ResultCardView::fitBadgeText(fits, kRoom);
    EXPECT_EQ(plain.lines.lines, QStringList{fits});
    // A font that was never stretched reports AnyStretch and one at normal width reports 100;
    // either means that the text was not narrowed.
    EXPECT_TRUE(plain.font.stretch() == QFont::AnyStretch || plain.font.stretch() == 100);

    for (const QString& text :
         {QStringLiteral("Already optimal (saved 0%)"), QStringLiteral("12.3 MB → 4.5 MB (-63%)")}) {
        SCOPED_TRACE(text.toStdString());
        // Widths depend on the installed font, so this first makes sure that the text really is
        // too wide at its normal setting.
        ASSERT_GT(textWidth(text, islandFont(10, FontWeight::bold)), kRoom); // else this case shows nothing
        const ResultCardView::BadgeText narrowed = ResultCardView::fitBadgeText(text, kRoom);
        EXPECT_EQ(narrowed.lines.lines, QStringList{text});
        // Narrowing stops at 75 percent of the normal width. The result must lie between that and
        // 100, and the text must then fit the room when measured in the returned font.
        EXPECT_GE(narrowed.font.stretch(), 75);
        EXPECT_LT(narrowed.font.stretch(), 100);
        EXPECT_LE(textWidth(text, narrowed.font), kRoom);
    }

    const QString longer = QStringLiteral("Bereits optimal, nichts mehr zu sparen (0 %)");
    const ResultCardView::BadgeText wrapped = ResultCardView::fitBadgeText(longer, kRoom);
    // Joining the two lines with a space gives back the whole text, so wrapping breaks at a space
    // and drops nothing.
    EXPECT_EQ(wrapped.lines.lines.size(), 2);
    EXPECT_EQ(wrapped.lines.lines.join(' '), longer);
}

// One button serves two purposes: it stops a running card and removes one that has ended. The test
// follows a chained card through both, and checks that going back is offered only after the run
// has ended.
TEST_F(ResultCardTest, RunningCardOffersCancelOnlyAndNoDrag) {
    ResultCard& first = doneCard({file("a.png")}, DropTarget::action(DropActionKind::cutout), "cutout");
    ResultCard& chained = drop(first.outputURLs(), DropTarget::action(DropActionKind::compress), first.id());
    ResultCardView view(*appState, chained.id(), services());
    EXPECT_FALSE(shown(view.backButton()));
    EXPECT_EQ(view.removeButton()->symbol(), "stop.fill");
    EXPECT_EQ(view.removeButton()->toolTip(), "Cancel");
    EXPECT_FALSE(shown(view.dragHandle()));
    EXPECT_EQ(view.thumbnail().file(), chained.inputs().front()); // the input, dimmed, until there is output

    // Cancel leaves the card in place; once it has ended the same button removes it.
    view.removeButton()->click();
    settle();
    // After the click the card is still there, because cancelling only asks the engine to stop;
    // the state changes once the stopped call is answered below.
    EXPECT_EQ(appState->cardCount(), 1u);
    engines->answerStoppedCalls();
    settle();
    EXPECT_EQ(chained.state(), ResultCard::State::cancelled());
    EXPECT_EQ(view.removeButton()->symbol(), "xmark");
    EXPECT_EQ(view.removeButton()->toolTip(), "Remove");
    EXPECT_TRUE(shown(view.backButton())); // a chained card that stopped can step back
    EXPECT_EQ(view.statusLines(), QStringList{"Cancelled"});
    // The id is copied because the next click removes the card, after which the reference to it
    // must not be used.
    const Uuid id = chained.id();
    view.removeButton()->click();
    settle();
    EXPECT_TRUE(appState->card(id).isNull() || appState->cardCount() == 0);
    EXPECT_TRUE(view.statusLines().isEmpty()); // the view holds nothing of a removed card
}

// Two inputs show the difference between the parts: dragging, copying and revealing take both
// outputs, while the preview shows only the first.
TEST_F(ResultCardTest, DoneCardDragsAllOutputsAndOffersItsQuickActions) {
    ResultCard& card = doneCard({file("a.png"), file("b.png")}, DropTarget::action(DropActionKind::compress),
                                "compress", SizeDeltaMetrics{100, 50});
    ResultCardView view(*appState, card.id(), services());
    ASSERT_TRUE(shown(view.dragHandle()));
    EXPECT_EQ(view.dragHandle()->urls(), card.outputURLs());
    EXPECT_EQ(view.thumbnail().file(), card.outputURLs().front());
    EXPECT_TRUE(shown(view.copyButton()));
    EXPECT_TRUE(shown(view.revealButton()));
    EXPECT_EQ(view.revealButton()->toolTip(), "Show in File Manager");
    EXPECT_FALSE(shown(view.copyTextButton()));
    EXPECT_FALSE(shown(view.undoButton()));
    EXPECT_FALSE(shown(view.backButton()));

    view.copyButton()->click();
    // The count is asserted before the element is read, and also shows that one click copies once.
    ASSERT_EQ(outputs.copies.size(), 1u);
    EXPECT_EQ(outputs.copies[0], card.outputURLs());
    ASSERT_TRUE(appState->banner());
    EXPECT_EQ(appState->banner()->text, "Copied");
    EXPECT_EQ(appState->banner()->style, IslandBanner::Style::success);
    // The banner lasts 1500 ms on the manual scheduler: it is still there at 1499 and gone at
    // 1501.
    scheduler.advance(std::chrono::milliseconds(1499));
    settle();
    EXPECT_TRUE(appState->banner());
    scheduler.advance(std::chrono::milliseconds(2));
    settle();
    EXPECT_FALSE(appState->banner());

    view.revealButton()->click();
    ASSERT_EQ(outputs.reveals.size(), 1u);
    EXPECT_EQ(outputs.reveals[0], card.outputURLs());
}

// Text cards and rename cards each have an action of their own. The clicks are followed to where
// they end, the clipboard for the text and the engine's undo call for the rename.
TEST_F(ResultCardTest, CopyTextAndUndoReachTheAppState) {
    ResultCard& text = drop({file("receipt.png")}, DropTarget::renameCopyText());
    FakeEngines::text(*engines->pending("extractText").at(0), "Total 12.00");
    settle();
    ResultCardView textView(*appState, text.id(), services());
    EXPECT_EQ(textView.thumbnail().file(), std::nullopt); // the copied text replaces the picture
    EXPECT_FALSE(shown(textView.copyButton()));
    ASSERT_TRUE(shown(textView.copyTextButton()));
    // Emptied first, so that the comparison sees only what the button itself copies.
    clipboard->texts.clear();
    textView.copyTextButton()->click();
    EXPECT_EQ(clipboard->texts, std::vector<std::string>{"Total 12.00"});
    EXPECT_EQ(appState->banner()->text, "Text copied to the clipboard");

    renameInPlace("scan.png");
    // The rename was dropped last, and the newest card is at index 0.
    ResultCard& renamed = cardAt(0);
    ASSERT_TRUE(renamed.canUndoRename());
    ResultCardView renameView(*appState, renamed.id(), services());
    ASSERT_TRUE(shown(renameView.undoButton()));
    renameView.undoButton()->click();
    settle();
    // The click only has to make one undo request; it is left unanswered because the outcome of
    // the undo is not tested here.
    EXPECT_EQ(engines->pending("undo").size(), 1u);
}

// Chains a compression onto a cut-out, finishes it and steps back. The list must then hold just
// the first card under its old id, so that id is saved before the second drop.
TEST_F(ResultCardTest, BackOneStepPutsThePreviousCardInPlace) {
    ResultCard& first = doneCard({file("a.png")}, DropTarget::action(DropActionKind::cutout), "cutout");
    const Uuid firstID = first.id();
    drop(first.outputURLs(), DropTarget::action(DropActionKind::compress), firstID);
    for (EngineCall* call : engines->pending("compress")) {
        FakeEngines::succeed(*call, FakeEngines::artifactFor(*call, DropActionKind::compress));
    }
    settle();
    // The view is made for the card at index 0, now the finished compression, as the back button
    // is not offered while a card runs.
    ResultCardView view(*appState, cardAt(0).id(), services());
    ASSERT_TRUE(shown(view.backButton()));
    EXPECT_EQ(view.backButton()->toolTip(), "Back one step");
    view.backButton()->click();
    settle();
    EXPECT_EQ(appState->cardIDs(), std::vector<Uuid>{firstID});
}

// The cost of a card's preview must not grow with its outputs: 500 files lead to one thumbnail
// request, for the first output with a longest edge of 150, while the drag still carries all 500.
TEST_F(ResultCardTest, ACardWithManyOutputsAsksForOnePicture) {
    std::vector<std::filesystem::path> inputs;
    for (int i = 0; i < 500; ++i) {
        inputs.push_back(file("frame" + std::to_string(i) + ".png"));
    }
    ResultCard& card = doneCard(inputs, DropTarget::action(DropActionKind::compress), "compress");
    ASSERT_EQ(card.outputs().size(), 500u);
    ResultCardView view(*appState, card.id(), services());
    EXPECT_EQ(thumbnails.requests.size(), 1u);
    EXPECT_EQ(thumbnails.requests[0].path, card.outputURLs().front());
    EXPECT_EQ(thumbnails.requests[0].maxEdge, 150);
    EXPECT_EQ(view.dragHandle()->urls().size(), 500u);
}

TEST_F(ResultCardTest, AFailedThumbnailKeepsTheIconAndNeverShowsAnotherFilesPicture) {
    ResultCard& card = drop({file("in.png")}, DropTarget::action(DropActionKind::compress));
    ResultCardView view(*appState, card.id(), services());
    ASSERT_EQ(thumbnails.requests.size(), 1u);
    // Requests are answered by their index in the order they were made, so 0 is in.png, 1 the
    // input of the second card and 2 that card's output.
    thumbnails.answer(0, std::nullopt);
    EXPECT_FALSE(view.thumbnail().hasPicture());
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // Still one request: a failed thumbnail is not asked for again.
    ASSERT_EQ(thumbnails.requests.size(), 1u);

    // The input's picture arrives; the output replaces the input in the preview, and its thumbnail fails.
    ResultCard& second = drop({file("other.png")}, DropTarget::action(DropActionKind::compress));
    ResultCardView secondView(*appState, second.id(), services());
    thumbnails.answer(1, picture);
    EXPECT_TRUE(secondView.thumbnail().hasPicture());
    // Looks the call up by its file, because the first card's compression is still pending and
    // would be the one found at the front.
    EngineCall& call = engines->pendingFor("compress", file("other.png"));
    FakeEngines::succeed(call, FakeEngines::artifactFor(call, DropActionKind::compress));
    settle();
    ASSERT_EQ(thumbnails.requests.size(), 3u);
    EXPECT_TRUE(secondView.thumbnail().hasPicture()); // the input's picture stays while the output's loads
    // When the output's thumbnail fails, the input's picture has to go as well, or the card would
    // show the wrong file's content under the output.
    thumbnails.answer(2, std::nullopt);
    EXPECT_FALSE(secondView.thumbnail().hasPicture());
}

// Three conditions have to hold together: the action is a cut-out, it has an output, and its
// background is not solid white. The running cut-out fails the second and the compression the
// first.
TEST_F(ResultCardTest, CheckerboardOnlyBehindATransparentCutOutWithOutputs) {
    ResultCard& running = drop({file("a.png")}, DropTarget::action(DropActionKind::cutout));
    EXPECT_FALSE(ResultCardView::showsCheckerboard(running));
    EngineCall& call = *engines->pending("cutout").at(0);
    FakeEngines::succeed(call, FakeEngines::artifactFor(call, DropActionKind::cutout));
    settle();
    // Compares with the card's own option instead of a fixed answer, so the check holds whichever
    // background is the default.
    EXPECT_EQ(ResultCardView::showsCheckerboard(running), !running.cutoutOptions().solidWhiteBackground);
    ResultCard& compress =
        doneCard({file("b.png")}, DropTarget::action(DropActionKind::compress), "compress");
    EXPECT_FALSE(ResultCardView::showsCheckerboard(compress));
}

TEST_F(ResultCardTest, CutoutChipsNameTheOptionInForceAndRerunWithOneChange) {
    // The options are set before the drop so that the card starts with known values. The 0.07 has
    // no chip and must come through both re-runs unchanged.
    appState->updatePreferences([](QuilloryPreferences& p) {
        p.cutoutOptions = CutoutOptions{true, 0.07, false};
    });
    settle();
    ResultCard& card = doneCard({file("a.png")}, DropTarget::action(DropActionKind::cutout), "cutout");
    ResultCardView view(*appState, card.id(), services());
    ASSERT_TRUE(shown(view.cutoutToggles()));
    EXPECT_EQ(view.cutoutToggles()->trimChip()->text(), "Trimmed");
    EXPECT_EQ(view.cutoutToggles()->backgroundChip()->text(), "Transparent");
    view.cutoutToggles()->trimChip()->click();
    settle();
    EXPECT_EQ(card.cutoutOptions(), (CutoutOptions{false, 0.07, false}));
    EXPECT_TRUE(card.state().isRunning());
    // The new options must reach the engine as well as the card, and the newest pending call is
    // the re-run.
    EXPECT_EQ(engines->pending("cutout").back()->cutoutOptions, (CutoutOptions{false, 0.07, false}));
    EXPECT_FALSE(shown(view.cutoutToggles())); // the controls belong to the done state
    // The re-run has to be finished before the second chip is used, as the controls are hidden
    // while the card runs.
    EngineCall& again = *engines->pending("cutout").back();
    FakeEngines::succeed(again, FakeEngines::artifactFor(again, DropActionKind::cutout));
    settle();
    EXPECT_EQ(view.cutoutToggles()->trimChip()->text(), "Full canvas");
    view.cutoutToggles()->backgroundChip()->click();
    settle();
    // Only the last value changes this time; the trim switched off by the first click stays off,
    // so changes add up.
    EXPECT_EQ(card.cutoutOptions(), (CutoutOptions{false, 0.07, true}));
}

TEST_F(ResultCardTest, BeautifyBarRerunsWithOneSettingChangedEvenTheCurrentOne) {
    ResultCard& card =
        doneCard({file("a.png")}, DropTarget::beautify(BeautifyAspectRatio::automatic), "beautify");
    ResultCardView view(*appState, card.id(), services());
    BeautifyQuickBar* bar = view.beautifyBar();
    ASSERT_TRUE(shown(bar));
    // A copy of the settings from before the clicks; the later comparisons are made against it, so
    // a setting changed by accident shows up.
    const BeautifyConfig before = card.beautifyConfig();
    // Counts all beautify calls so far, answered ones included, so that a re-run can be recognised
    // by the total going up by one.
    const std::size_t calls = engines->all("beautify").size();

    // The swatch already selected: a re-run with the same settings.
    const auto current = std::find_if(backgroundSwatches().begin(), backgroundSwatches().end(),
                                      [&](const BackgroundSwatch& s) { return s.id == before.presetID; });
    // The iterator is dereferenced next, so a preset without a matching swatch must stop the test
    // here.
    ASSERT_NE(current, backgroundSwatches().end());
    bar->selectBackground(*current);
    settle();
    EXPECT_EQ(engines->all("beautify").size(), calls + 1);
    EXPECT_EQ(engines->all("beautify").back()->beautifyConfig, before);

    // "1:1" keeps everything else; afterwards only that chip is orange.
    bar->aspectChips()[3]->click();
    settle();
    // Built from the old settings with one field replaced: comparing whole configurations proves
    // that the ratio changed and nothing else did.
    BeautifyConfig square = before;
    square.aspectRatio = BeautifyAspectRatio::square1x1;
    EXPECT_EQ(card.beautifyConfig(), square);
    for (std::size_t i = 0; i < bar->aspectChips().size(); ++i) {
        EXPECT_EQ(bar->aspectChips()[i]->isSelected(), i == 3);
    }

    // The corner button steps through three sizes and wraps round, so a click on large leads back
    // to small.
    const std::pair<CornerRadiusLevel, CornerRadiusLevel> cycle[] = {
        {CornerRadiusLevel::small, CornerRadiusLevel::medium},
        {CornerRadiusLevel::medium, CornerRadiusLevel::large},
        {CornerRadiusLevel::large, CornerRadiusLevel::small}};
    for (const auto& [from, to] : cycle) {
        EXPECT_EQ(BeautifyQuickBar::nextCornerRadius(from), to);
    }
    // Read before the click, so the expected next size is right whatever size the card started
    // with.
    const CornerRadiusLevel level = card.beautifyConfig().cornerRadiusLevel;
    bar->cornerButton()->click();
    settle();
    EXPECT_EQ(card.beautifyConfig().cornerRadiusLevel, BeautifyQuickBar::nextCornerRadius(level));
    EXPECT_EQ(bar->cornerButton()->toolTip(), "Corner size");
}

// The swatches need 212 points and the row has 152, so it can scroll by at most 60.
TEST_F(ResultCardTest, TwelveSwatchesScrollSideways) {
    ResultCard& card = doneCard({file("a.png")}, DropTarget::action(DropActionKind::beautify), "beautify");
    ResultCardView view(*appState, card.id(), services());
    SwatchRow* row = view.beautifyBar()->swatchRow();
    ASSERT_EQ(backgroundSwatches().size(), 12u);
    EXPECT_EQ(row->contentWidth(), 212);
    EXPECT_EQ(row->width(), 152);
    // One ordinary wheel step towards the user, with a vertical delta only: the row has to turn it
    // into sideways movement, since many mice have no horizontal wheel.
    QWheelEvent wheel(QPointF(20, 7), QPointF(20, 7), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(row, &wheel);
    EXPECT_GT(row->scrollOffset(), 0);
    // Far beyond the end, so the offset must be held at the maximum of 60.
    row->scrollTo(1000);
    EXPECT_EQ(row->scrollOffset(), 212 - 152);
}

} // namespace
} // namespace quillory::island

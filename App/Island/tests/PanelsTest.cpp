// SPDX-License-Identifier: GPL-3.0-or-later
// The island panel's keys and preview, and the hot-zone strip's answers to a drag.
#include "ControllerFixture.h"
#include "Views/ResultCardView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace quillory::island::test {
namespace {

using namespace std::chrono_literals;

class PanelsTest : public ControllerFixture {
protected:
    PanelsTest() {
        controller->show(IslandAnchor::floating({500, 500}), {500, 500});
        panel = controller->islandPanel();
    }

    // A key press as the focused widget inside the panel would get it.
    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {},
               bool autoRepeat = false) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text, autoRepeat);
        QWidget* target = controller->containerView()->rootView();
        return QApplication::sendEvent(target, &event) && event.isAccepted();
    }

    IslandPanel* panel = nullptr;
};

TEST_F(PanelsTest, EscapeDismissesOncePerPress) {
    int escapes = 0;
    panel->onEscape = [&] { ++escapes; };
    press(Qt::Key_Escape);
    press(Qt::Key_Escape, Qt::NoModifier, {}, true); // held: repeats do nothing
    EXPECT_EQ(escapes, 1);
    panel->onEscape = nullptr;
    press(Qt::Key_Escape); // without a callback nothing happens
    EXPECT_EQ(escapes, 1);
}

TEST_F(PanelsTest, SpaceTogglesThePreviewOfTheIslandsFiles) {
    // Nothing on the island: nothing opens.
    press(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_FALSE(preview.isVisible());

    // The shelf's files, in shelf order, while there is no card.
    addToShelf("a.png");
    addToShelf("b.png");
    press(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    ASSERT_TRUE(preview.isVisible());
    EXPECT_EQ(preview.shown(),
              (std::vector<std::filesystem::path>{appState->shelf()[0].url, appState->shelf()[1].url}));
    // Space again (shift-space too) closes it.
    press(Qt::Key_Space, Qt::ShiftModifier, QStringLiteral(" "));
    EXPECT_FALSE(preview.isVisible());

    // A card without outputs yet: its (empty) outputs win over the shelf, so nothing opens.
    EngineCall& call = startCompression();
    press(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_FALSE(preview.isVisible());
    EXPECT_TRUE(controller->previewURLs().empty());

    // Once it has an output, that is what the preview shows.
    finish(call);
    press(Qt::Key_Space, Qt::AltModifier, QStringLiteral(" "));
    ASSERT_TRUE(preview.isVisible());
    EXPECT_EQ(preview.shown(), cardAt(0).outputURLs());
    press(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));

    // With a newer card beside it, the card under the pointer is the one previewed (here the older card's
    // view is laid on the stand-in content by hand).
    finish(startCompression("second.jpg"));
    ASSERT_EQ(appState->cardCount(), 2u);
    auto* older = new ResultCardView(*appState, cardAt(1).id(), {}, controller->containerView()->rootView());
    older->setGeometry(300, 10, 120, 100);
    older->show();
    const QPoint centre = older->mapToGlobal(older->rect().center());
    screenProvider->setPointerLocation(screenProvider->space().fromTopDown(QPointF(centre)));
    press(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    ASSERT_TRUE(preview.isVisible());
    EXPECT_EQ(preview.shown(), cardAt(1).outputURLs());
    EXPECT_NE(cardAt(1).outputURLs(), cardAt(0).outputURLs());

    // Other keys are left to the island's content.
    EXPECT_FALSE(press(Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
}

TEST_F(PanelsTest, HotZoneNoticesEachEntryAnswersCopyAndRefusesTheDrop) {
    controller->start();
    ASSERT_FALSE(controller->triggers().hotzonePanels().empty());
    HotzoneDropView& zone = controller->triggers().hotzonePanels()[0]->dropView();
    int entries = 0;
    zone.onEnter = [&] { ++entries; };

    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.png"))});
    for (int entry = 0; entry < 2; ++entry) {
        QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction | Qt::MoveAction, &file, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&zone, &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        QDragMoveEvent move(QPoint(2, 1), Qt::CopyAction | Qt::MoveAction, &file, Qt::LeftButton,
                            Qt::NoModifier);
        QApplication::sendEvent(&zone, &move);
        EXPECT_EQ(move.dropAction(), Qt::CopyAction);
        QDragLeaveEvent leave;
        QApplication::sendEvent(&zone, &leave);
    }
    EXPECT_EQ(entries, 2);

    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &drop);
    EXPECT_FALSE(drop.isAccepted());

    // A drag of text is not noticed at all.
    QMimeData text;
    text.setText(QStringLiteral("words"));
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_EQ(entries, 2);
}

} // namespace
} // namespace quillory::island::test

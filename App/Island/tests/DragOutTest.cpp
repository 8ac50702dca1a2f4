// SPDX-License-Identifier: GPL-3.0-or-later
// The drag source of result files: when a press becomes a drag, what the drag carries, and what the session
// hook hears. The nested drag loop is scripted by a runner, so nothing waits for a real drag.
#include "Views/DragOutSourceView.h"
#include "Toolkit/IslandMetrics.h"
#include "ViewTestSupport.h"

#include <QCursor>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace quillory::island {
namespace {

// Drives DragOutSourceView with synthetic mouse events and checks both outcomes of a press: a
// short move ends as a click, a longer one starts a drag. The view hands its prepared QDrag to a
// static runner, which the tests replace, so a whole drag session runs inside the sendEvent call
// of the move that crossed the threshold. Runner, session hook and poll interval are static, so a
// test sets them before its mouse events and the destructor restores them.
class DragOutTest : public ::testing::Test {
protected:
    // Some tests install lambdas that capture locals of the test body by reference; left in place,
    // they would outlive those locals and could be called from a later test.
    ~DragOutTest() override {
        DragOutSourceView::setDragRunner({});
        DragOutSourceView::setSessionHook({});
        DragOutSourceView::setPollInterval(DragOutSourceView::kPollIntervalMs);
    }

    // sendEvent delivers synchronously, so a test can check the outcome on the next line. The held
    // buttons are those after the event: none on a release, the left one on a press or move.
    void mouse(QWidget& view, QEvent::Type type, QPointF at) {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, view.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
    }

    scenes::RecordingDragData drags;
    IslandViewServices services{nullptr, nullptr, &drags};
};

TEST_F(DragOutTest, APressBecomesADragOnlyBeyondFourPixels) {
    const QPointF from(10, 10);
    struct Case {
        QPointF to;
        bool drag;
    };
    // The straight-line distance counts, and it must exceed 4: (14, 10) is exactly 4 away and
    // stays a press. (12.9, 12.9) gives 2.9² + 2.9² = 16.82, above 16, while (12.8, 12.8) gives
    // 15.68.
    const Case cases[] = {{{14, 10}, false},    {{14.1, 10}, true},    {{10, 6}, false},
                          {{12.9, 12.9}, true}, {{12.8, 12.8}, false}, {{10, 10}, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(DragOutSourceView::exceedsDragThreshold(from, c.to), c.drag) << c.to.x() << "," << c.to.y();
    }

    // Hides the fixture's member of the same name; services still points at the member.
    int drags = 0;
    DragOutSourceView::setDragRunner([&](QDrag&, Qt::DropActions) {
        ++drags;
        return Qt::CopyAction;
    });
    DragOutSourceView view(services);
    view.resize(100, 100);
    view.setURLs({"/tmp/a.png"});
    mouse(view, QEvent::MouseButtonPress, from);
    mouse(view, QEvent::MouseMove, {14, 10});
    EXPECT_EQ(drags, 0);
    mouse(view, QEvent::MouseMove, {14.1, 10});
    EXPECT_EQ(drags, 1);
    mouse(view, QEvent::MouseMove, {30, 30}); // the press was used up by the drag
    EXPECT_EQ(drags, 1);
}

TEST_F(DragOutTest, ThePilesPicturesAreAskedForBeforeTheDragStarts) {
    test::FakeThumbnails thumbnails;
    DragOutSourceView view(IslandViewServices{&thumbnails, nullptr, &drags});
    view.resize(100, 100);
    // Seven files: the pile shows the first five, and only pictures are asked for (not the PDF).
    view.setURLs(
        {"/tmp/a.png", "/tmp/b.jpg", "/tmp/c.pdf", "/tmp/d.webp", "/tmp/e.png", "/tmp/f.png", "/tmp/g.png"});
    EXPECT_TRUE(thumbnails.requests.empty()) << "nothing is decoded for a card the pointer never nears";
    QEnterEvent enter(QPointF(50, 50), QPointF(50, 50), QPointF(50, 50));
    QCoreApplication::sendEvent(&view, &enter);
    std::vector<std::filesystem::path> asked;
    for (const auto& request : thumbnails.requests) {
        asked.push_back(request.path);
        EXPECT_EQ(request.maxEdge, dragOut::kPictureEdge);
    }
    // The PDF keeps its place among the first five, so f.png does not move up although only four
    // pictures are asked for.
    EXPECT_EQ(asked,
              (std::vector<std::filesystem::path>{"/tmp/a.png", "/tmp/b.jpg", "/tmp/d.webp", "/tmp/e.png"}));
    // Once per set of files, kept alive until they change.
    mouse(view, QEvent::MouseButtonPress, {50, 50});
    // No second round of requests: a press asks for pictures too, but the enter event has already
    // done so for these files.
    mouse(view, QEvent::MouseButtonRelease, {50, 50});
    EXPECT_EQ(thumbnails.requests.size(), 4u);
    EXPECT_FALSE(*thumbnails.requests[0].dropped);
    view.setURLs({"/tmp/h.png"});
    EXPECT_TRUE(*thumbnails.requests[0].dropped);
    // The test sends no new enter event after the files change, so the press itself has to ask for
    // the new picture.
    mouse(view, QEvent::MouseButtonPress, {50, 50});
    ASSERT_EQ(thumbnails.requests.size(), 5u);
    EXPECT_EQ(thumbnails.requests[4].path, "/tmp/h.png");
}

TEST_F(DragOutTest, AReleaseWithoutADragIsAClick) {
    DragOutSourceView::setDragRunner([](QDrag&, Qt::DropActions) { return Qt::CopyAction; });
    DragOutSourceView view(services);
    view.resize(100, 100);
    view.setURLs({"/tmp/a.png"});
    int clicks = 0;
    mouse(view, QEvent::MouseButtonPress, {10, 10});
    mouse(view, QEvent::MouseButtonRelease, {10, 10}); // no handler: nothing happens
    view.onClick = [&] { ++clicks; };
    mouse(view, QEvent::MouseButtonPress, {10, 10});
    // About 2.83 pixels away, below the threshold, so the release still counts as a click.
    mouse(view, QEvent::MouseMove, {12, 12});
    mouse(view, QEvent::MouseButtonRelease, {12, 12});
    EXPECT_EQ(clicks, 1);
    mouse(view, QEvent::MouseButtonPress, {10, 10});
    mouse(view, QEvent::MouseMove, {40, 40});
    mouse(view, QEvent::MouseButtonRelease, {40, 40}); // ends a drag: no click
    EXPECT_EQ(clicks, 1);

    view.setURLs({}); // nothing to drag: a press never becomes a drag
    int drags = 0;
    DragOutSourceView::setDragRunner([&](QDrag&, Qt::DropActions) {
        ++drags;
        return Qt::CopyAction;
    });
    mouse(view, QEvent::MouseButtonPress, {10, 10});
    mouse(view, QEvent::MouseMove, {60, 60});
    EXPECT_EQ(drags, 0);
}

TEST_F(DragOutTest, ADragOffersACopyOfEveryFileAndReportsItsSession) {
    std::vector<std::pair<DragSessionPhase, QPoint>> phases;
    DragOutSourceView::setSessionHook(
        [&](DragSessionPhase phase, QPoint at) { phases.emplace_back(phase, at); });
    // With 0 the pointer poll is due on each pass of the event loop, so the runner's processEvents
    // calls decide when a position is read.
    DragOutSourceView::setPollInterval(0);
    const std::vector<std::filesystem::path> files{"/tmp/one.png", "/tmp/two.pdf", "/tmp/three.mov"};
    QCursor::setPos(100, 100);
    bool draggingInside = false;
    QList<QUrl> offered;
    Qt::DropActions actions;
    QObject* source = nullptr;
    // The dragging flag and the drag's contents are captured in here, since the session is over by
    // the time the mouse event returns.
    DragOutSourceView::setDragRunner([&](QDrag& drag, Qt::DropActions supported) {
        draggingInside = DragOutSourceView::isDragging();
        offered = drag.mimeData()->urls();
        actions = supported;
        source = drag.source();
        QCursor::setPos(140, 120);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents(); // an unchanged pointer reports nothing new
        QCursor::setPos(180, 130);
        QCoreApplication::processEvents();
        return Qt::CopyAction;
    });
    DragOutSourceView view(services);
    view.resize(100, 100);
    view.setURLs(files);
    int started = 0;
    view.onDragStarted = [&] { ++started; };
    mouse(view, QEvent::MouseButtonPress, {10, 10});
    mouse(view, QEvent::MouseMove, {20, 10});

    EXPECT_TRUE(draggingInside);
    EXPECT_FALSE(DragOutSourceView::isDragging());
    EXPECT_EQ(started, 1);
    EXPECT_EQ(drags.requested, std::vector<std::vector<std::filesystem::path>>{files});
    EXPECT_EQ(offered.size(), 3);
    // Only a copy is offered, so a drop target is not given the choice of moving the user's file
    // away.
    EXPECT_EQ(actions, Qt::DropActions(Qt::CopyAction));
    EXPECT_EQ(source, DragOutSourceView::dragSourceObject());
    // Three polled passes give two moves, since the middle one found the pointer in the same
    // place; the end repeats the last position.
    const std::vector<std::pair<DragSessionPhase, QPoint>> expected{{DragSessionPhase::began, {100, 100}},
                                                                    {DragSessionPhase::moved, {140, 120}},
                                                                    {DragSessionPhase::moved, {180, 130}},
                                                                    {DragSessionPhase::ended, {180, 130}}};
    EXPECT_EQ(phases, expected);
}

} // namespace
} // namespace quillory::island

// SPDX-License-Identifier: GPL-3.0-or-later
// The island's drop destination: what a drag over it tells the app state, when a bubble's pills open and
// close (a manual clock), and where drops go.
#include "ControllerFixture.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace quillory::island::test {
namespace {

using namespace std::chrono_literals;

class ContainerTest : public ControllerFixture {
protected:
    ContainerTest() {
        controller->show(IslandAnchor::floating({500, 500}), {500, 500});
        container = controller->containerView();
    }

    // The centre of a target's frame, in the container's coordinates.
    [[nodiscard]] QPointF centreOf(const DropTarget& target) const {
        for (const auto& [rect, t] : layout.targets) {
            if (t == target) {
                return rect.center() + QPointF(container->islandRect().topLeft());
            }
        }
        ADD_FAILURE() << "no such target in the layout";
        return {};
    }
    [[nodiscard]] QPointF emptySpace() const {
        return QPointF(560, 60) + QPointF(container->islandRect().topLeft());
    }

    static std::unique_ptr<QMimeData> files(const std::vector<std::filesystem::path>& paths) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> uris;
        for (const auto& path : paths) {
            uris.push_back(QUrl::fromLocalFile(QString::fromStdString(path.string())));
        }
        data->setUrls(uris);
        return data;
    }
    static std::unique_ptr<QMimeData> rawImage() {
        auto data = std::make_unique<QMimeData>();
        data->setData(QStringLiteral("image/png"), QByteArray("\x89PNG"));
        return data;
    }
    static std::unique_ptr<QMimeData> promise() {
        auto data = std::make_unique<QMimeData>();
        data->setData(QStringLiteral("XdndDirectSave0"), QByteArray());
        return data;
    }

    bool enter(const QMimeData& data, QPointF at) {
        QDragEnterEvent event(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(container, &event);
        return event.isAccepted() && event.dropAction() == Qt::CopyAction;
    }
    void move(const QMimeData& data, QPointF at) {
        QDragMoveEvent event(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(container, &event);
        EXPECT_TRUE(event.isAccepted());
        EXPECT_EQ(event.dropAction(), Qt::CopyAction);
    }
    void leave() {
        QDragLeaveEvent event;
        QApplication::sendEvent(container, &event);
    }
    // A drop arrives after the drag has entered (Qt delivers it to the widget that took the drag).
    void drop(const QMimeData& data, QPointF at) {
        enter(data, at);
        QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(container, &event);
        EXPECT_TRUE(event.isAccepted());
        settle();
    }

    // A finished compress card whose output exists on disk.
    ResultCard& doneCard(const std::string& name) {
        EngineCall& call = startCompression(name);
        ProcessedArtifact artifact = FakeEngines::artifactFor(call, DropActionKind::compress);
        std::filesystem::create_directories(artifact.outputURL.parent_path());
        std::ofstream(artifact.outputURL) << "out";
        FakeEngines::succeed(call, artifact);
        settle();
        return cardAt(0);
    }

    IslandContainerView* container = nullptr;
};

TEST_F(ContainerTest, AnEnteringDragDescribesItself) {
    struct Case {
        const char* name;
        std::unique_ptr<QMimeData> data;
        std::optional<MediaKind> kind;
        int count;
    };
    Case cases[] = {
        {"two pictures", files({realFile("a.png"), realFile("b.jpg")}), MediaKind::image, 2},
        {"a video first", files({realFile("clip.mp4"), realFile("b.jpg")}), MediaKind::video, 2},
        {"a promise only", promise(), MediaKind::image, 1},
        {"raw picture data only", rawImage(), std::nullopt, 1},
    };
    for (Case& c : cases) {
        EXPECT_TRUE(enter(*c.data, emptySpace())) << c.name;
        EXPECT_EQ(appState->dragKind(), c.kind) << c.name;
        EXPECT_EQ(appState->dragFileCount(), c.count) << c.name;
        EXPECT_TRUE(appState->isDragOverIsland()) << c.name;
        EXPECT_TRUE(controller->dismissTimers().isMouseInside()) << c.name;
        leave();
        EXPECT_FALSE(appState->isDragOverIsland()) << c.name;
        EXPECT_FALSE(controller->dismissTimers().isMouseInside()) << c.name;
    }
    // Text is not taken at all.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    EXPECT_FALSE(enter(text, emptySpace()));
    EXPECT_FALSE(appState->isDragOverIsland());
}

TEST_F(ContainerTest, TheBubbleTheIslandCameUpUnderIsArmedOnlyOnceTheDragHasLeftIt) {
    const DropTarget beautify = DropTarget::action(DropActionKind::beautify);
    const DropTarget compress = DropTarget::action(DropActionKind::compress);
    const auto data = files({realFile("a.png")});
    const QPoint onBeautify = container->mapToGlobal(centreOf(beautify).toPoint());

    // The island came up with a drag standing on Beautify (a drag that reached the screen edge).
    container->disarmUnderPointer(onBeautify + QPoint(3, -2));
    EXPECT_TRUE(enter(*data, centreOf(beautify)));
    advance(1000ms);
    EXPECT_EQ(appState->hoveredTarget(), std::nullopt);
    EXPECT_EQ(appState->expandedBubble(), std::nullopt);
    // Released there: refused, and nothing runs.
    QDropEvent release(centreOf(beautify), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(container, &release);
    EXPECT_FALSE(release.isAccepted());
    settle();
    EXPECT_EQ(appState->cardCount(), 0u);
    EXPECT_TRUE(appState->shelf().empty());

    // Off it and back on: armed.
    container->disarmUnderPointer(onBeautify);
    enter(*data, centreOf(beautify));
    move(*data, centreOf(compress));
    EXPECT_EQ(appState->hoveredTarget(), compress);
    move(*data, centreOf(beautify));
    advance(1000ms);
    EXPECT_EQ(appState->hoveredTarget(), beautify);
    EXPECT_EQ(appState->expandedBubble(), DropActionKind::beautify);
    leave();

    // A drag that comes in from elsewhere after the island came up chooses at once.
    container->disarmUnderPointer(onBeautify + QPoint(200, 200));
    enter(*data, centreOf(beautify));
    EXPECT_EQ(appState->hoveredTarget(), beautify);
    leave();
}

TEST_F(ContainerTest, BubblesOpenAfterAHoverAndCloseAfterLeaving) {
    const DropTarget cutout = DropTarget::action(DropActionKind::cutout);
    const DropTarget compress = DropTarget::action(DropActionKind::compress);
    const DropTarget beautify = DropTarget::action(DropActionKind::beautify);
    const DropTarget stripPill = DropTarget::compress(CompressionPreset::imageStripExifOnly);
    using Bubble = std::optional<DropActionKind>;
    const Bubble none;

    struct Step {
        std::optional<DropTarget> over; // none: empty island space
        int waitMs;
        Bubble expected;
    };
    struct Script {
        const char* name;
        bool picture; // a picture file is dragged (else raw data, kind unknown)
        std::vector<Step> steps;
    };
    const Script scripts[] = {
        {"Compress opens 0.18 s after the hover",
         true,
         {{compress, 170, none}, {compress, 20, DropActionKind::compress}}},
        {"Compress with an unknown kind never opens", false, {{compress, 1000, none}}},
        {"Beautify opens whatever the kind", false, {{beautify, 190, DropActionKind::beautify}}},
        {"Cut Out never opens", true, {{cutout, 1000, none}}},
        {"from the open bubble onto its pill it stays open",
         true,
         {{compress, 200, DropActionKind::compress}, {stripPill, 1000, DropActionKind::compress}}},
        {"from open A to B: B opens 0.18 s later in A's place",
         true,
         {{compress, 200, DropActionKind::compress},
          {beautify, 170, DropActionKind::compress},
          {beautify, 20, DropActionKind::beautify},
          {beautify, 500, DropActionKind::beautify}}},
        {"from open A to Cut Out: A folds 0.32 s later",
         true,
         {{compress, 200, DropActionKind::compress},
          {cutout, 310, DropActionKind::compress},
          {cutout, 20, none}}},
        {"from open A to the shelf: A folds 0.32 s later",
         true,
         {{compress, 200, DropActionKind::compress},
          {DropTarget::shelf(), 310, DropActionKind::compress},
          {DropTarget::shelf(), 20, none}}},
        {"from open A to empty space: A folds 0.32 s later",
         true,
         {{compress, 200, DropActionKind::compress},
          {std::nullopt, 310, DropActionKind::compress},
          {std::nullopt, 20, none}}},
        {"a short pass over a bubble opens nothing",
         true,
         {{beautify, 100, none}, {std::nullopt, 500, none}}},
    };
    for (const Script& script : scripts) {
        const auto data = script.picture ? files({realFile("photo.jpg")}) : rawImage();
        ASSERT_TRUE(enter(*data, emptySpace())) << script.name;
        for (std::size_t i = 0; i < script.steps.size(); ++i) {
            const Step& step = script.steps[i];
            const QPointF at = step.over ? centreOf(*step.over) : emptySpace();
            move(*data, at);
            EXPECT_EQ(appState->hoveredTarget(), step.over) << script.name << ", step " << i;
            advance(std::chrono::milliseconds(step.waitMs));
            EXPECT_EQ(appState->expandedBubble(), step.expected) << script.name << ", step " << i;
        }
        // Leaving closes the open bubble at once and clears the hovered target.
        leave();
        EXPECT_EQ(appState->expandedBubble(), none) << script.name;
        EXPECT_EQ(appState->hoveredTarget(), std::nullopt) << script.name;
        advance(1000ms);
        EXPECT_EQ(appState->expandedBubble(), none) << script.name;
    }
}

// Heading diagonally from the open bubble to its pill crosses a neighbour (Cut Out) and a gap: the pills
// stay, nothing else lights, and a drop on the way lands on the open bubble, never on the shelf. A drag that
// rests on the way is taken at its word.
TEST_F(ContainerTest, ThePillsStayWhileTheDragHeadsForThem) {
    const QPointF origin = container->islandRect().topLeft();
    const DropTarget compress = DropTarget::action(DropActionKind::compress);
    const auto data = files({realFile("photo.jpg")});
    const auto openCompress = [&] {
        enter(*data, centreOf(compress));
        move(*data, origin + QPointF(182, 70)); // its lower left corner, where the way to the pills starts
        advance(200ms);
        ASSERT_EQ(appState->expandedBubble(), DropActionKind::compress);
    };
    openCompress();
    for (const QPointF at : {QPointF(160, 80), QPointF(140, 95), QPointF(120, 100)}) {
        move(*data, origin + at); // Cut Out's corner, then the gap above the pills
        advance(150ms);
        EXPECT_EQ(appState->expandedBubble(), DropActionKind::compress) << at.x();
        EXPECT_EQ(appState->hoveredTarget(), compress) << at.x();
    }
    drop(*data, origin + QPointF(120, 100));
    ASSERT_EQ(appState->cardCount(), 1u);
    EXPECT_EQ(cardAt(0).target(), compress);
    EXPECT_TRUE(appState->shelf().empty());

    openCompress();
    move(*data, origin + QPointF(160, 80));
    advance(700ms);
    EXPECT_EQ(appState->hoveredTarget(), DropTarget::action(DropActionKind::cutout));
    EXPECT_EQ(appState->expandedBubble(), std::nullopt);
    leave();
}

TEST_F(ContainerTest, DropsGoToTheTargetUnderThePointer) {
    // Empty island space: the shelf.
    const auto picture = realFile("a.png");
    auto data = files({picture});
    enter(*data, emptySpace());
    drop(*data, emptySpace());
    ASSERT_EQ(appState->shelf().size(), 1u);
    EXPECT_EQ(appState->shelf()[0].url, picture);
    EXPECT_FALSE(appState->isDragOverIsland());

    // A pill: a card for that preset.
    const auto photo = realFile("photo.jpg");
    data = files({photo});
    enter(*data, centreOf(DropTarget::action(DropActionKind::compress)));
    drop(*data, centreOf(DropTarget::compress(CompressionPreset::imageStripExifOnly)));
    ASSERT_EQ(appState->cardCount(), 1u);
    EXPECT_EQ(cardAt(0).target(), DropTarget::compress(CompressionPreset::imageStripExifOnly));
    EXPECT_EQ(cardAt(0).inputs(), std::vector<std::filesystem::path>{photo});
}

TEST_F(ContainerTest, OwnResultsDroppedBackChainOntoTheirCard) {
    ResultCard& first = doneCard("photo.jpg");
    const Uuid firstID = first.id();
    const std::vector<std::filesystem::path> outputs = first.outputURLs();
    ASSERT_EQ(outputs.size(), 1u);

    // Onto the shelf: the files join the shelf, nothing is chained.
    auto data = files(outputs);
    data->setData(QLatin1String(kOwnDragFormat), "1");
    drop(*data, centreOf(DropTarget::shelf()));
    ASSERT_EQ(appState->shelf().size(), 1u);
    EXPECT_EQ(appState->cardCount(), 1u);

    // Onto Compress: a new card chained onto the one that made them, in its place.
    drop(*data, centreOf(DropTarget::action(DropActionKind::compress)));
    ASSERT_EQ(appState->cardCount(), 1u);
    EXPECT_EQ(cardAt(0).previousID(), firstID);

    // Files of ours that no single card made: handled like any other drag.
    auto mixed = files({outputs[0], realFile("other.png")});
    mixed->setData(QLatin1String(kOwnDragFormat), "1");
    drop(*mixed, centreOf(DropTarget::action(DropActionKind::beautify)));
    ASSERT_EQ(appState->cardCount(), 2u);
    EXPECT_FALSE(cardAt(0).previousID().has_value());
}

// Files named by a drop that can't be used are each named with the reason (a FIFO is never opened); the
// others go on.
TEST_F(ContainerTest, ADropSaysWhichFilesItLeftOutAndWhy) {
    const auto fifo = folder.path() / "queue";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto empty = folder.path() / "empty.png";
    std::ofstream{empty};
    auto data = files({folder.path() / "gone.png", fifo, empty}); // the first named, but not there
    drop(*data, centreOf(DropTarget::action(DropActionKind::compress)));
    EXPECT_EQ(appState->cardCount(), 0u);
    EXPECT_TRUE(appState->shelf().empty());
    ASSERT_TRUE(appState->banner().has_value());
    EXPECT_EQ(appState->banner()->style, IslandBanner::Style::warning);
    EXPECT_EQ(appState->banner()->text,
              "gone.png can't be found. queue is a pipe, not a file. empty.png is empty.");

    auto mixed = files({realFile("photo.png"), fifo, empty, fifo, empty});
    drop(*mixed, centreOf(DropTarget::shelf()));
    EXPECT_EQ(appState->shelf().size(), 1u);
    ASSERT_TRUE(appState->banner().has_value());
    EXPECT_EQ(
        appState->banner()->text,
        "queue is a pipe, not a file. empty.png is empty. queue is a pipe, not a file. 1 more file(s) left "
        "out.");
}

TEST_F(ContainerTest, APictureTooLargeToDropSaysSo) {
    // Refused while it arrives, before any picture engine would see it.
    struct UnusedPictures final : PictureProviding {
        void picture(const std::filesystem::path&, int, std::stop_token, Completion<RasterPicture>) override {
            ADD_FAILURE();
        }
        void transferData(const std::filesystem::path&, PictureTransferForms, std::stop_token,
                          Completion<PictureTransferData>) override {
            ADD_FAILURE();
        }
        void saveDroppedPicture(DroppedPicture, const std::filesystem::path&, const std::string&,
                                std::stop_token, Completion<std::filesystem::path>) override {
            ADD_FAILURE();
        }
    };
    DropResolver::Settings settings;
    settings.pictureByteLimit = 3; // the raw picture below carries four bytes
    drops = std::make_unique<DropResolver>(
        DropResolver::Services{nullptr, nullptr, std::make_shared<UnusedPictures>()}, pool, main,
        scheduler, settings);
    makeController();
    controller->show(IslandAnchor::floating({500, 500}), {500, 500});
    container = controller->containerView();
    drop(*rawImage(), centreOf(DropTarget::action(DropActionKind::compress)));
    EXPECT_EQ(appState->cardCount(), 0u);
    ASSERT_TRUE(appState->banner().has_value());
    EXPECT_EQ(appState->banner()->style, IslandBanner::Style::warning);
    EXPECT_EQ(appState->banner()->text, "This picture is too large to drop.");
}

TEST_F(ContainerTest, PointerCrossingsReachTheController) {
    addToShelf();
    QEnterEvent enterEvent(QPointF(100, 60), QPointF(100, 60), QPointF(600, 600));
    QApplication::sendEvent(container, &enterEvent);
    EXPECT_TRUE(controller->dismissTimers().isMouseInside());
    QEvent leaveEvent(QEvent::Leave);
    QApplication::sendEvent(container, &leaveEvent);
    EXPECT_FALSE(controller->dismissTimers().isMouseInside());
    advance(6100ms);
    EXPECT_EQ(islandState(), "collapsed");
}

} // namespace
} // namespace quillory::island::test

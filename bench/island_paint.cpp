// SPDX-License-Identifier: GPL-3.0-or-later
// Frame time of the island's views with the raster engine: the expanded floating island holding 12 real
// result cards (the 4 newest running, with scan line and progress ring, the others done: compressions with
// size badges, transparent cut-outs on the checkerboard, beautified pictures with their quick bar), drawn at
// pixel ratios 1 and 2. Each frame moves the animation clock one 60 Hz frame on, so the scan lines and rings
// move as on screen, and then paints the whole island (the worst case: a real frame repaints only what
// moved) and, separately, only the regions the animations invalidated. Prints the median and the 99th
// percentile over 600 frames, in wall time and in CPU time of the painting thread (less disturbed by other
// processes on a shared machine), the panel's shadow included. Then the heap memory each further card takes
// (its app state's card, its view with its children and its thumbnail), over 200 cards.
#include "Toolkit/Animator.h"
#include "Views/CardRowView.h"
#include "Toolkit/IslandBackground.h"
#include "Toolkit/IslandMetrics.h"
#include "Views/IslandRootView.h"
#include "IslandScene.h"
#include "Views/ResultCardView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace quillory;
using namespace quillory::island;

namespace {

constexpr int kFrames = 600;
constexpr int kWarmUp = 30;
constexpr int kCards = 12;
constexpr int kRunning = 4;

double cpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

struct Figures {
    double median;
    double p99;
};

Figures summarise(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        return samples[std::min(samples.size() - 1,
                                static_cast<std::size_t>(q * (samples.size() - 1) + 0.5))];
    };
    return {at(0.5), at(0.99)};
}

// Twelve cards, the running ones made last so they are the newest and stand first in the card row.
void fillWithCards(scenes::IslandScene& scene, int cards, int running) {
    for (int i = 0; i < cards - running; ++i) {
        switch (i % 3) {
        case 0:
            scene.drop({scene.image("Photo " + std::to_string(i) + ".jpg", QSize(640, 420),
                                    scenes::IslandScene::tint(i))},
                       DropTarget::action(DropActionKind::compress));
            scene.succeed("compress", "Photo " + std::to_string(i) + ".jpg",
                          SizeDeltaMetrics{2'400'000, 640'000});
            break;
        case 1:
            scene.drop({scene.image("Person " + std::to_string(i) + ".jpg", QSize(420, 560),
                                    scenes::IslandScene::tint(i))},
                       DropTarget::action(DropActionKind::cutout));
            scene.succeed("cutout", "Person " + std::to_string(i) + ".png");
            break;
        default:
            scene.drop({scene.image("Screen " + std::to_string(i) + ".png", QSize(800, 500),
                                    scenes::IslandScene::tint(i))},
                       DropTarget::action(DropActionKind::beautify));
            scene.succeed("beautify", "Screen " + std::to_string(i) + ".png");
            break;
        }
    }
    for (int i = 0; i < running; ++i) {
        scene.drop({scene.image("Running " + std::to_string(i) + ".jpg", QSize(640, 420),
                                scenes::IslandScene::tint(i + 3))},
                   DropTarget::action(DropActionKind::compress));
        scene.progress("compress", 0.2 * (i + 1));
    }
}

struct Run {
    Figures wallWhole;
    Figures cpuWhole;
    Figures wallDirty;
    Figures cpuDirty;
    double dirtyShare; // mean share of the island's area repainted per animation frame
};

Run measure(int ratio) {
    ManualAnimationClock clock;
    ScopedAnimationClock installed(clock);
    scenes::IslandScene scene;
    fillWithCards(scene, kCards, kRunning);
    IslandPresentation presentation;
    presentation.setStyle(IslandStyle::floating());
    presentation.setShown(true);
    DropTargetRegistry registry;
    IslandRootView root(scene.state(), presentation, registry, scene.services());
    root.setAttribute(Qt::WA_DontShowOnScreen);
    root.show();
    for (int pass = 0; pass < 3; ++pass) {
        root.resize(islandSize(presentation, islandContent(scene.state())).toSize());
        scene.settle();
        QApplication::processEvents();
    }

    const double m = background::kShadowMargin;
    const QSize canvas(static_cast<int>(root.width() + 2 * m), static_cast<int>(root.height() + 2 * m));
    QImage image(canvas * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    const QPoint offset(static_cast<int>(m), static_cast<int>(m));

    QRegion dirty;
    std::vector<double> wallWhole, cpuWhole, wallDirty, cpuDirty;
    double dirtyArea = 0;
    QElapsedTimer timer;
    for (int i = -kWarmUp; i < kFrames; ++i) {
        clock.advance(1.0 / 60);
        // What the animations invalidate each frame: the previews of the running cards in the card row.
        dirty = QRegion();
        for (ResultCardView* card : root.cardRow()->cards()) {
            if (card->card() && card->card()->state().isRunning()) {
                const QRect preview = card->previewRect().toAlignedRect();
                dirty += QRect(card->mapTo(&root, preview.topLeft()), preview.size())
                             .intersected(root.cardRow()->geometry());
            }
        }

        timer.start();
        double c0 = cpuMilliseconds();
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            IslandBackground::paintShadow(painter, IslandStyle::floating(), QRectF(offset, root.size()));
            root.render(&painter, offset, QRegion(), QWidget::DrawChildren);
        }
        const double whole = cpuMilliseconds() - c0;
        const double wholeWall = static_cast<double>(timer.nsecsElapsed()) / 1e6;

        timer.start();
        c0 = cpuMilliseconds();
        {
            QPainter painter(&image);
            painter.setClipRegion(dirty.translated(offset));
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(dirty.boundingRect().translated(offset), Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            root.render(&painter, offset + dirty.boundingRect().topLeft(), dirty, QWidget::DrawChildren);
        }
        const double part = cpuMilliseconds() - c0;
        const double partWall = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (i >= 0) {
            wallWhole.push_back(wholeWall);
            cpuWhole.push_back(whole);
            wallDirty.push_back(partWall);
            cpuDirty.push_back(part);
            double area = 0;
            for (const QRect& r : dirty) {
                area += static_cast<double>(r.width()) * r.height();
            }
            dirtyArea += area / (static_cast<double>(root.width()) * root.height());
        }
    }
    return {summarise(wallWhole), summarise(cpuWhole), summarise(wallDirty), summarise(cpuDirty),
            dirtyArea / kFrames};
}

std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Heap bytes per further card: the app state's card, its view (children included) and its thumbnail.
double bytesPerCard() {
    constexpr int kMany = 200;
    ManualAnimationClock clock;
    ScopedAnimationClock installed(clock);
    scenes::IslandScene scene;
    // The picture files are made first, so only what the island keeps of them is counted.
    std::vector<std::filesystem::path> pictures;
    for (int i = 0; i < kMany; ++i) {
        pictures.push_back(
            scene.image("Card " + std::to_string(i) + ".jpg", QSize(320, 210), scenes::IslandScene::tint(i)));
    }
    IslandPresentation presentation;
    presentation.setShown(true);
    DropTargetRegistry registry;
    IslandRootView root(scene.state(), presentation, registry, scene.services());
    root.setAttribute(Qt::WA_DontShowOnScreen);
    root.show();
    root.resize(600, 400);
    scene.settle();
    QApplication::processEvents();
    malloc_trim(0);
    const std::size_t before = heapInUse();
    for (const auto& picture : pictures) {
        scene.drop({picture}, DropTarget::action(DropActionKind::compress));
        scene.succeed("compress", picture.filename().string(), SizeDeltaMetrics{300'000, 100'000});
    }
    scene.settle();
    QApplication::processEvents();
    malloc_trim(0);
    const std::size_t after = heapInUse();
    return static_cast<double>(after - before) / kMany;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("QT_FONT_DPI", "96");
    QApplication app(argc, argv);
    setIslandFontFamily(QStringLiteral("DejaVu Sans"));
    IslandTheme::instance().setSchemeOverride(ColorScheme::dark);
    std::printf(
        "island_paint: expanded floating island, %d result cards (%d running), raster engine, %d frames\n",
        kCards, kRunning, kFrames);
    for (const int ratio : {1, 2}) {
        const Run run = measure(ratio);
        const auto line = [ratio](const char* what, const Figures& f) {
            std::printf("  %dx  %-58s median %6.3f ms  p99 %6.3f ms\n", ratio, what, f.median, f.p99);
        };
        line("whole island with shadow, CPU time (target p99 <= 8 ms at 1x)", run.cpuWhole);
        line("whole island with shadow, wall time", run.wallWhole);
        line("animated regions only, CPU time", run.cpuDirty);
        line("animated regions only, wall time", run.wallDirty);
        std::printf("  %dx  animated regions cover %.1f %% of the island per frame\n", ratio,
                    run.dirtyShare * 100);
    }
    std::printf("  heap per further card (app state card, view, thumbnail): %.1f KiB\n", bytesPerCard() / 1024);
    return 0;
}

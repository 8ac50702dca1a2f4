// SPDX-License-Identifier: GPL-3.0-or-later
// Frame time of painting the expanded floating island with the raster engine, at pixel ratios 1 and 2:
// shadow, background, the hub row (shelf slot, four bubbles, toolbar) and a tray of 12 card previews of which
// 4 are running (scan line and progress ring) and 4 show the transparency checkerboard, clipped to the tray's
// viewport as a scroll area would. Time advances by one 60 Hz frame per paint, so the scan line and the ring
// move as they do on screen. Prints the median and 99th percentile over 600 frames, and the same for the
// running-preview part alone; the parts in CPU time of the painting thread. The cards' own widgets (titles,
// buttons, thumbnails) are not drawn yet.
#include "Animator.h"
#include "CheckerboardBackground.h"
#include "Glyphs.h"
#include "IslandBackground.h"
#include "IslandMetrics.h"
#include "IslandPresentation.h"
#include "IslandTheme.h"
#include "ProgressRing.h"
#include "ScanlineView.h"
#include "Shapes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace quillory;
using namespace quillory::island;

namespace {

constexpr int kFrames = 600;
constexpr int kCards = 12;
constexpr int kRunning = 4;

// CPU time of this thread: on a shared machine it is far less disturbed by other processes than wall time.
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

void paintHubRow(QPainter& p, const QRectF& row, const IslandPalette& palette) {
    double x = row.left() + root::kTopRowHorizontalPadding;
    const double tileTop = row.top() + (row.height() - bubble::kTileSize) / 2 - 8;
    for (int i = 0; i < 5; ++i) {
        const QRectF tile(x + (bubble::kColumnWidth - bubble::kTileSize) / 2, tileTop, bubble::kTileSize,
                          bubble::kTileSize);
        if (i == 0) {
            QPen dash(palette.secondary, shelfSlot::kDashLineWidth);
            dash.setDashPattern({shelfSlot::kDashOn / shelfSlot::kDashLineWidth,
                                 shelfSlot::kDashOff / shelfSlot::kDashLineWidth});
            p.setPen(dash);
            p.setBrush(palette.overlayAt(shelfSlot::kFillOpacity));
            p.drawPath(continuousRoundedRect(tile, shelfSlot::kCornerRadius));
            Glyphs::paint(p, symbolName(DropActionKind::shelf), tile.center(), shelfSlot::kSymbolSize,
                          palette.secondary, GlyphWeight::semibold);
        } else {
            const DropActionKind kind = processingActions()[static_cast<std::size_t>(i - 1)];
            p.setPen(Qt::NoPen);
            QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
            fill.setColorAt(0, accentColor(kind).lighter(112));
            fill.setColorAt(1, accentColor(kind));
            p.setBrush(fill);
            p.drawEllipse(tile);
            Glyphs::paint(p, symbolName(kind), tile.center(), bubble::kSymbolSize, Qt::white,
                          GlyphWeight::semibold);
        }
        p.setFont(islandFont(bubble::kTitleFontSize, FontWeight::medium));
        p.setPen(palette.primaryAt(bubble::kTitleOpacity));
        p.drawText(QRectF(x, tile.bottom() + bubble::kStackSpacing, bubble::kColumnWidth, 14),
                   Qt::AlignCenter, i == 0 ? QStringLiteral("Shelf") : QStringLiteral("Compress"));
        x += bubble::kColumnWidth + root::kBubbleSpacing;
    }
    double bx = row.right() - root::kTopRowHorizontalPadding - toolbar::kButtonSize;
    for (const char* name : {"xmark", "trash", "pin"}) {
        const QRectF circle(bx, row.center().y() - toolbar::kButtonSize / 2, toolbar::kButtonSize,
                            toolbar::kButtonSize);
        p.setPen(Qt::NoPen);
        p.setBrush(palette.overlayAt(toolbar::kCircleOpacity));
        p.drawEllipse(circle);
        Glyphs::paint(p, QString::fromLatin1(name), circle.center(), toolbar::kSymbolSize, palette.primary,
                      GlyphWeight::semibold);
        bx -= toolbar::kButtonSize + toolbar::kSpacing;
    }
}

// One card preview: backdrop (checkerboard or dark), and while running the scan line and the ring.
void paintPreview(QPainter& p, const QRectF& area, int index, double phase, double progress) {
    const bool running = index < kRunning;
    const bool transparentCutout = !running && index < 2 * kRunning;
    const QColor tint = accentColor(processingActions()[static_cast<std::size_t>(index % 4)]);
    if (transparentCutout) {
        p.save();
        p.setClipPath(continuousRoundedRect(area, card::kPreviewRadius), Qt::IntersectClip);
        CheckerboardBackground::paint(p, area);
        p.restore();
    } else {
        p.fillPath(continuousRoundedRect(area, card::kPreviewRadius),
                   QColor::fromRgbF(0, 0, 0, static_cast<float>(card::kPreviewBackdropOpacity)));
    }
    if (running) {
        ScanlineView::paint(p, area, phase, tint);
        const double s = ring::kCardRingSize;
        ProgressRing::paint(p, QRectF(area.center().x() - s / 2, area.center().y() - s / 2, s, s), progress,
                            tint);
    }
}

struct Run {
    Figures wall;
    Figures frame;
    Figures clear;
    Figures shadow;
    Figures background;
    Figures hub;
    Figures tray;
    Figures running; // one running preview
};

Run measure(int ratio) {
    IslandContent content;
    content.hasCards = true;
    content.trayContentHeight = card::kPreviewHeight + 2 * card::kPadding + 80; // a card with its status rows
    const QSizeF island = islandSize(IslandStyle::floating(), false, content);
    const double m = background::kShadowMargin;
    const QSize canvas(static_cast<int>(island.width() + 2 * m), static_cast<int>(island.height() + 2 * m));
    QImage image(canvas * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    const IslandPalette palette = paletteFor(ColorScheme::dark);
    const QRectF shape(m, m, island.width(), island.height());
    const QRectF tray(shape.left(), shape.top() + panel::kExpandedBaseHeight, shape.width(),
                      trayRowHeight(content.trayContentHeight));

    ManualAnimationClock clock;
    ScopedAnimationClock installed(clock);
    Animated<double> phase(0.0);
    phase.animateTo(1.0, scanline::kSweep);
    Animated<double> progress(0.0);
    progress.animateTo(1.0, Timing::linear(kFrames / 60.0));

    std::vector<double> walls, frames, clears, shadows, backgrounds, hubs, trays, running;
    QElapsedTimer timer;
    for (int i = -30; i < kFrames; ++i) { // 30 warm-up frames fill the caches
        clock.advance(1.0 / 60);
        timer.start();
        const double c0 = cpuMilliseconds();
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const double t0 = cpuMilliseconds() - c0;
        IslandBackground::paintShadow(p, IslandStyle::floating(), shape);
        const double t1 = cpuMilliseconds() - c0;
        IslandBackground::paintBackground(p, IslandStyle::floating(), shape, palette, true);
        const double t2 = cpuMilliseconds() - c0;
        paintHubRow(p, QRectF(shape.left(), shape.top(), shape.width(), root::kTopRowHeight), palette);
        const double t3 = cpuMilliseconds() - c0;
        p.setClipRect(tray);
        double runningMs = 0;
        for (int c = 0; c < kCards; ++c) {
            const double x = tray.left() + tray::kHorizontalPadding + c * (card::kWidth + tray::kSpacing);
            const QRectF area(x + card::kPadding, tray.top() + tray::kVerticalPadding + card::kPadding + 22,
                              card::kPreviewWidth, card::kPreviewHeight);
            if (!p.clipBoundingRect().intersects(area)) {
                continue; // off the scrolled viewport, as a scroll area skips it
            }
            const double before = cpuMilliseconds();
            paintPreview(p, area, c, phase.value(), progress.value());
            if (c < kRunning) {
                runningMs += cpuMilliseconds() - before;
            }
        }
        p.end();
        const double total = cpuMilliseconds() - c0;
        const double wall = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (i >= 0) {
            walls.push_back(wall);
            frames.push_back(total);
            clears.push_back(t0);
            shadows.push_back(t1 - t0);
            backgrounds.push_back(t2 - t1);
            hubs.push_back(t3 - t2);
            trays.push_back(total - t3);
            running.push_back(runningMs / kRunning);
        }
    }
    return {summarise(walls),       summarise(frames), summarise(clears), summarise(shadows),
            summarise(backgrounds), summarise(hubs),   summarise(trays),  summarise(running)};
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("QT_FONT_DPI", "96");
    QApplication app(argc, argv);
    setIslandFontFamily(QStringLiteral("DejaVu Sans"));
    std::printf(
        "island_paint: expanded floating island, %d card previews (%d running), raster engine, %d frames\n",
        kCards, kRunning, kFrames);
    for (const int ratio : {1, 2}) {
        const Run run = measure(ratio);
        const auto line = [ratio](const char* what, const Figures& f) {
            std::printf("  %dx  %-50s median %6.3f ms  p99 %6.3f ms\n", ratio, what, f.median, f.p99);
        };
        line("whole frame, wall time", run.wall);
        line("whole frame, CPU time (target p99 <= 8 ms at 1x)", run.frame);
        line("  clear the canvas", run.clear);
        line("  shadow (cached nine-slice)", run.shadow);
        line("  background", run.background);
        line("  hub row (tiles, glyphs, titles, toolbar)", run.hub);
        line("  tray previews in the viewport", run.tray);
        line("one running preview (backdrop, scan, ring)", run.running);
    }
    std::printf("  shadow rasters blurred: %d (once per look and pixel ratio)\n",
                IslandBackground::shadowRenderCount());
    return 0;
}

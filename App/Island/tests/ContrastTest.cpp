// SPDX-License-Identifier: GPL-3.0-or-later
// Every text of every look must read: at least 4.5:1 (WCAG AA) against what is drawn behind it. Each look is
// rendered with its texts held back, so what lies behind each text is known pixel by pixel, and each text's
// ink (its colour with the painter's opacity) is laid over those pixels and measured. Looks are rendered
// light and dark, translucent over a white and a black desktop and opaque (no compositor), at pixel ratios 1
// and 2, and each is reached as the program reaches it: the island made in the floating look, then shown in
// its own.
#include "Toolkit/Animator.h"
#include "Views/CardRowView.h"
#include "Toolkit/IslandBackground.h"
#include "Views/IslandRootView.h"
#include "IslandScene.h"
#include "Toolkit/IslandText.h"
#include "QuilloryError.h"

#include <QApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace quillory::island {
namespace {

constexpr double kMinimumContrast = 4.5;
// Share of a text's pixels allowed below the minimum: the glyphs' box may graze an antialiased edge of the
// shape the text sits in.
constexpr double kGrazingShare = 0.05;
constexpr double kSettleSeconds = 2.75;

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(double r, double g, double b) {
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

double contrast(double a, double b) {
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The contrast of `ink` laid over each pixel of `rect`, at the worst pixel once grazing pixels are set
// aside; 0 when the rect holds no pixel.
double textContrast(const QImage& behind, const QColor& ink, const QRect& rect) {
    std::vector<double> values;
    const double a = ink.alphaF();
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor back = behind.pixelColor(x, y);
            const double r = ink.redF() * a + back.redF() * (1 - a);
            const double g = ink.greenF() * a + back.greenF() * (1 - a);
            const double b = ink.blueF() * a + back.blueF() * (1 - a);
            values.push_back(
                contrast(luminance(r, g, b), luminance(back.redF(), back.greenF(), back.blueF())));
        }
    }
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(kGrazingShare * static_cast<double>(values.size() - 1))];
}

enum class Backdrop { white, black, opaque };

struct Look {
    const char* name;
    IslandStyle style;
    bool collapsed;
};

struct Measured {
    QString text;
    double contrast;
    QRect rect; // device pixels
};

using Content = std::function<void(scenes::IslandScene&)>;

// An island holding some content, made in the floating look as the controller makes it, then shown in each
// look in turn and rendered over each backdrop.
class LookStage {
public:
    LookStage(ColorScheme scheme, const Content& content) : scoped_(clock_) {
        IslandTheme::instance().setSchemeOverride(scheme);
        content(scene_);
        presentation_.setShown(true);
        root_.setAttribute(Qt::WA_DontShowOnScreen);
        root_.show();
        settle();
    }
    ~LookStage() { IslandTheme::instance().setSchemeOverride(std::nullopt); }
    LookStage(const LookStage&) = delete;
    LookStage& operator=(const LookStage&) = delete;

    void show(const Look& look) {
        presentation_.setStyle(look.style);
        presentation_.setCollapsed(look.collapsed);
        settle();
    }

    // Renders with the texts held back and measures each text seen against the pixels behind it.
    std::vector<Measured> measure(Backdrop backdrop, double ratio) {
        root_.setTranslucent(backdrop != Backdrop::opaque);
        QApplication::processEvents();
        QImage image((QSizeF(root_.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(backdrop == Backdrop::black ? Qt::black : Qt::white);
        struct Seen {
            QString text;
            QColor ink;
            QRect rect;
        };
        std::vector<Seen> seen;
        setTextDrawObserver([&](const DrawnText& drawn) {
            const QRectF visible = drawn.deviceRect & QRectF(image.rect());
            if (!visible.isEmpty()) {
                seen.push_back({drawn.text, drawn.ink, visible.toAlignedRect() & image.rect()});
            }
            return false; // held back: the image keeps what lies behind
        });
        {
            QPainter painter(&image);
            root_.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        setTextDrawObserver({});
        // Texts under a faded end of the card row are cards scrolled partly out of view: faded on purpose.
        const std::vector<QRectF> veiled = fadedBands(ratio);
        std::vector<Measured> results;
        for (const Seen& s : seen) {
            const bool faded = std::any_of(veiled.begin(), veiled.end(), [&](const QRectF& band) {
                return band.intersects(QRectF(s.rect));
            });
            if (!faded) {
                results.push_back({s.text, textContrast(image, s.ink, s.rect), s.rect});
            }
        }
        return results;
    }

private:
    // The card row's faded ends, in device pixels of the root.
    std::vector<QRectF> fadedBands(double ratio) const {
        std::vector<QRectF> bands;
        const CardRowView* row = root_.cardRow();
        if (row == nullptr || !row->isVisible()) {
            return bands;
        }
        const QRectF area(QPointF(row->mapTo(&root_, QPoint(0, 0))), QSizeF(row->size()));
        const double length = cardRow::kEdgeFadeLength;
        const bool column = row->isVertical();
        if (row->fadedEnds().start) {
            bands.push_back(column ? QRectF(area.left(), area.top(), area.width(), length)
                                   : QRectF(area.left(), area.top(), length, area.height()));
        }
        if (row->fadedEnds().end) {
            bands.push_back(column ? QRectF(area.left(), area.bottom() - length, area.width(), length)
                                   : QRectF(area.right() - length, area.top(), length, area.height()));
        }
        for (QRectF& band : bands) {
            band = QRectF(band.topLeft() * ratio, band.size() * ratio);
        }
        return bands;
    }

    void settle() {
        for (int pass = 0; pass < 3; ++pass) {
            root_.resize(islandSize(presentation_, islandContent(scene_.state())).toSize());
            scene_.settle();
            QApplication::processEvents();
        }
        clock_.advance(kSettleSeconds);
        QApplication::processEvents();
    }

    ManualAnimationClock clock_;
    ScopedAnimationClock scoped_;
    scenes::IslandScene scene_;
    IslandPresentation presentation_; // floating at first, as the controller makes it
    DropTargetRegistry registry_;
    IslandRootView root_{scene_.state(), presentation_, registry_, scene_.services()};
};

// The island's main content: the shelf, a finished compression with its saving, a transparent cut-out with
// its toggles, a running compression, the Compress pills with one hovered, and a warning banner.
void busyIsland(scenes::IslandScene& scene) {
    scene.shelve(2);
    scene.doneCompress();
    scene.transparentCutout();
    AppState& state = scene.state();
    state.setDragKind(MediaKind::image);
    state.setDragFileCount(1);
    state.setDragOverIsland(true);
    state.setFileDragActive(true);
    state.setHoveredTarget(DropTarget::compress(CompressionPreset::imageWebP));
    state.setExpandedBubble(DropActionKind::compress);
    state.showBanner("Some files were skipped: only pictures can be cut out.", IslandBanner::Style::warning);
    scene.settle();
}

// Cards in their other states: failed, a beautified picture with its option bar, two outputs with a count
// badge and one "already optimal".
void otherCards(scenes::IslandScene& scene) {
    scene.drop({scene.image("Optimal.png", QSize(320, 240), scenes::IslandScene::tint(4))},
               DropTarget::action(DropActionKind::compress));
    scene.succeed("compress", "Optimal.png", SizeDeltaMetrics{400'000, 400'000}, true);
    scene.drop({scene.image("Wide.jpg", QSize(640, 360), scenes::IslandScene::tint(1))},
               DropTarget::action(DropActionKind::beautify));
    scene.succeed("beautify", "Wide (beautified).png");
    scene.drop({scene.image("Forest 2.jpg", QSize(320, 240), scenes::IslandScene::tint(2))},
               DropTarget::action(DropActionKind::compress));
    scene.fail("compress", QuilloryError::imageDecodingFailed("Forest 2.jpg"));
}

// Two outputs with a count badge, and the running status of a card on two inputs.
void countedCards(scenes::IslandScene& scene) {
    scene.drop({scene.image("One.jpg", QSize(320, 240), scenes::IslandScene::tint(0)),
                scene.image("Two.jpg", QSize(320, 240), scenes::IslandScene::tint(5))},
               DropTarget::action(DropActionKind::cutout));
    scene.succeed("cutout", "One (cut out).png");
    scene.succeed("cutout", "Two (cut out).png");
    scene.drop({scene.image("Three.jpg", QSize(320, 240), scenes::IslandScene::tint(3)),
                scene.image("Four.jpg", QSize(320, 240), scenes::IslandScene::tint(4))},
               DropTarget::action(DropActionKind::smartRename));
}

TEST(ContrastTest, EveryTextReadsInEveryLookAndScheme) {
    const Look looks[] = {
        {"notch", IslandStyle::notch(panel::kNotchMinimumTopInset), false},
        {"floating", IslandStyle::floating(), false},
        {"side", IslandStyle::side(true), false},
        {"notch tab", IslandStyle::notch(panel::kNotchMinimumTopInset), true},
        {"floating tab", IslandStyle::floating(), true},
    };
    const std::pair<const char*, Content> contents[] = {
        {"busy", busyIsland}, {"other cards", otherCards}, {"counted cards", countedCards}};
    const std::pair<const char*, Backdrop> backdrops[] = {
        {"over white", Backdrop::white}, {"over black", Backdrop::black}, {"opaque", Backdrop::opaque}};
    int texts = 0;
    bool sawCardName = false;
    double nameWidthAt1 = 0;
    double nameWidthAt2 = 0;
    for (const auto& [contentName, content] : contents) {
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            LookStage stage(scheme, content);
            for (const Look& look : looks) {
                stage.show(look);
                for (const auto& [backdropName, backdrop] : backdrops) {
                    for (const double ratio : {1.0, 2.0}) {
                        if (ratio > 1 && (backdrop != Backdrop::white || look.collapsed)) {
                            continue;
                        }
                        for (const Measured& m : stage.measure(backdrop, ratio)) {
                            ++texts;
                            if (m.text.contains(QLatin1String("Portrait (cut out)"))) {
                                sawCardName = true;
                                (ratio > 1 ? nameWidthAt2 : nameWidthAt1) = m.rect.width();
                            }
                            EXPECT_GE(m.contrast, kMinimumContrast)
                                << '"' << m.text.toStdString() << "\" in the " << look.name << " look, "
                                << (scheme == ColorScheme::dark ? "dark" : "light") << ", " << backdropName
                                << ", " << contentName << ", pixel ratio " << ratio;
                        }
                    }
                }
            }
        }
    }
    // The measurement saw the texts at all (a hook that saw nothing would pass everything).
    EXPECT_GT(texts, 500);
    EXPECT_TRUE(sawCardName);
    // ...and where it lands in device pixels at either pixel ratio.
    EXPECT_NEAR(nameWidthAt2, 2 * nameWidthAt1, 4);
}

TEST(ContrastTest, TheMaterialHidesTheWindowsBehindIt) {
    // Black text on a white page behind the island: what shows through the material must not read (under
    // 1.1:1 between the ink's and the page's show-through), light and dark, in every look that uses it.
    constexpr double kUnreadable = 1.1;
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const IslandStyle& style : {IslandStyle::floating(), IslandStyle::side(false)}) {
            QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            {
                QPainter painter(&image);
                painter.fillRect(QRect(0, 0, 100, 100), Qt::black); // the "ink" half of the page
                IslandBackground::paintBackground(painter, style, QRectF(image.rect()), paletteFor(scheme),
                                                  true);
            }
            const QColor overInk = image.pixelColor(50, 50);
            const QColor overPage = image.pixelColor(150, 50);
            const double seen = contrast(luminance(overInk.redF(), overInk.greenF(), overInk.blueF()),
                                         luminance(overPage.redF(), overPage.greenF(), overPage.blueF()));
            EXPECT_LT(seen, kUnreadable) << (scheme == ColorScheme::dark ? "dark" : "light");
        }
        // Where the compositor blurs behind the island the fill is lighter: the blur makes the text
        // unreadable.
        EXPECT_LT(paletteFor(scheme, true).material.alphaF(), paletteFor(scheme).material.alphaF());
    }
}

} // namespace
} // namespace quillory::island

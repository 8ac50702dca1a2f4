// SPDX-License-Identifier: GPL-3.0-or-later
#include "GallerySheets.h"

#include "Toolkit/CheckerboardBackground.h"
#include "Toolkit/Glyphs.h"
#include "Toolkit/IslandBackground.h"
#include "Toolkit/IslandMetrics.h"
#include "Controller/IslandPresentation.h"
#include "Toolkit/IslandTheme.h"
#include "Toolkit/ProgressRing.h"
#include "Views/ScanlineView.h"
#include "Toolkit/Shapes.h"
#include "Toolkit/SnapshotTransition.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>

namespace quillory::gallery {

using namespace quillory::island;

// Renders one named sheet, once for each ratio. An unwanted name returns before anything is
// painted, so the callback may do costly work. It is called again for every ratio and draws in
// logical coordinates, so it must give the same picture each time.
void Gallery::sheet(const QString& state, QSize size, const std::function<void(QPainter&)>& paint,
                    std::initializer_list<int> ratios) {
    if (!wants(state)) {
        return;
    }
    for (const int ratio : ratios) {
        // The image has size × ratio real pixels, for example 1120 × 500 for a 560 × 250 sheet at
        // ratio 2. Setting the ratio before the painter opens is what lets the callback ignore it.
        QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        // Image memory starts uninitialised; without this, areas the callback leaves unpainted
        // would hold random pixels.
        image.fill(Qt::transparent);
        {
            // Lives in its own block so that painting has ended before the image is saved.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            paint(painter);
        }
        const QString path = folder_.filePath(QStringLiteral("%1@%2x.png").arg(state).arg(ratio));
        // A failed save is only counted, so the remaining ratios and sheets are still written.
        if (image.save(path)) {
            ++written_;
        } else {
            ++failed_;
        }
    }
}

namespace {

// The result becomes part of sheet names, so changing a word here renames the files.
const char* schemeName(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? "dark" : "light";
}

} // namespace

// Paints a diagonal gradient with three coloured glows. It varies across the whole area, so a
// translucent island on top shows how much of the backdrop comes through.
void paintWallpaper(QPainter& painter, const QRectF& area, ColorScheme scheme) {
    QLinearGradient base(area.topLeft(), area.bottomRight());
    if (scheme == ColorScheme::dark) {
        base.setColorAt(0, QColor(24, 42, 74));
        base.setColorAt(1, QColor(70, 28, 60));
    } else {
        base.setColorAt(0, QColor(150, 196, 240));
        base.setColorAt(1, QColor(246, 196, 150));
    }
    painter.fillRect(area, base);
    const QColor blobs[] = {QColor(255, 120, 80, 150), QColor(60, 200, 150, 140), QColor(140, 90, 255, 140)};
    for (int i = 0; i < 3; ++i) {
        // The centres lie at 20, 50 and 80 % of the width and at 30, 50 and 30 % of the height.
        const QPointF centre(area.left() + area.width() * (0.2 + 0.3 * i),
                             area.top() + area.height() * (0.3 + 0.2 * (i % 2)));
        // The radius is a quarter of the longer side, 100 for an area 400 wide. Past it the
        // gradient continues with its last stop, which is fully transparent, so filling the whole
        // area leaves the rest as it was.
        QRadialGradient glow(centre, std::max(area.width(), area.height()) * 0.25);
        glow.setColorAt(0, blobs[i]);
        glow.setColorAt(1, QColor(0, 0, 0, 0));
        painter.fillRect(area, glow);
    }
}

namespace {

// Leaves its font and pen set on the painter, so code that draws shapes after a label has to set
// its own pen first.
void paintLabel(QPainter& painter, const QRectF& rect, const QString& text, const QColor& color,
                double size = 11, FontWeight weight = FontWeight::regular,
                Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    painter.setFont(islandFont(size, weight));
    painter.setPen(color);
    painter.drawText(rect, static_cast<int>(alignment), text);
}

// Draws a table with one row for each glyph and one column for each size, once in each scheme. The
// names come from Glyphs itself, so a newly added glyph appears without a change here.
void glyphSheets(Gallery& gallery) {
    const QStringList names = Glyphs::names();
    const double sizes[] = {10, 11, 12, 14, 16, 18, 20, 24};
    constexpr double kRow = 30;
    constexpr double kNameWidth = 300;
    constexpr double kCell = 34;
    // Eight sizes and two extra weight columns make ten columns, so the sheet is 300 + 10 × 34 +
    // 16 = 656 wide. Its height counts one more row than there are names, for the headers.
    const int columns = static_cast<int>(std::size(sizes)) + 2;
    const QSize size(static_cast<int>(kNameWidth + columns * kCell + 16),
                     static_cast<int>(kRow * (names.size() + 1) + 8));
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        gallery.sheet(QStringLiteral("glyphs-%1").arg(schemeName(scheme)), size, [&](QPainter& p) {
            const IslandPalette palette = paletteFor(scheme);
            p.fillRect(QRectF(QPointF(0, 0), size), palette.materialOpaque);
            QStringList headers;
            for (const double s : sizes) {
                headers << QString::number(s);
            }
            // Headers for the two extra columns. Their order must match the weights chosen in the
            // glyph loop: regular first, then bold.
            headers << QStringLiteral("20 reg") << QStringLiteral("20 bold");
            for (int c = 0; c < headers.size(); ++c) {
                paintLabel(p, QRectF(kNameWidth + c * kCell, 4, kCell, kRow - 4), headers.at(c),
                           palette.secondary, 9, FontWeight::regular, Qt::AlignCenter);
            }
            paintLabel(p, QRectF(8, 4, kNameWidth, kRow - 4),
                       QStringLiteral("symbol (semibold unless noted)"), palette.secondary, 10);
            for (int r = 0; r < names.size(); ++r) {
                const double y = kRow * (r + 1);
                // Shades every other row so that the eye can follow a name across to its glyphs.
                if (r % 2 == 0) {
                    p.fillRect(QRectF(0, y, size.width(), kRow), palette.overlayAt(0.04));
                }
                paintLabel(p, QRectF(8, y, kNameWidth - 8, kRow), names.at(r), palette.primary, 11);
                for (int c = 0; c < columns; ++c) {
                    // Columns 0 to 7 use the listed sizes in semibold. Columns 8 and 9 both use
                    // size 20, in regular and in bold, so the weights can be compared at one size.
                    const double glyphSize = c < static_cast<int>(std::size(sizes)) ? sizes[c] : 20;
                    const GlyphWeight weight =
                        c < static_cast<int>(std::size(sizes))
                            ? GlyphWeight::semibold
                            : (c == columns - 2 ? GlyphWeight::regular : GlyphWeight::bold);
                    // The glyph is centred in its cell: the first one lies at x = 300 + 17 and y =
                    // 30 + 15.
                    Glyphs::paint(p, names.at(r), QPointF(kNameWidth + c * kCell + kCell / 2, y + kRow / 2),
                                  glyphSize, palette.primary, weight);
                }
            }
        });
    }
}

// The glyphs where the views use them: on the accent tiles, the toolbar circles and the card buttons.
void glyphsInPlace(Gallery& gallery) {
    // Positions come partly from the views' own metrics, so those parts follow when a metric
    // changes, while this canvas size and the row positions are fixed and may need adjusting by
    // hand.
    const QSize size(560, 250);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        gallery.sheet(QStringLiteral("glyphs-in-place-%1").arg(schemeName(scheme)), size, [&](QPainter& p) {
            const IslandPalette palette = paletteFor(scheme);
            p.fillRect(QRectF(QPointF(0, 0), size), palette.materialOpaque);
            double x = 20;
            const DropActionKind kinds[] = {DropActionKind::shelf, DropActionKind::cutout,
                                            DropActionKind::compress, DropActionKind::beautify,
                                            DropActionKind::smartRename};
            for (const DropActionKind kind : kinds) {
                // Centres the tile in its column, as a column also has to hold a label wider than
                // the tile. The step at the end of the loop moves by column width plus spacing.
                const QRectF tile(x + (bubble::kColumnWidth - bubble::kTileSize) / 2, 16, bubble::kTileSize,
                                  bubble::kTileSize);
                // The shelf is the one kind drawn as a dashed rounded slot; the others are filled
                // circles in their accent colour.
                if (kind == DropActionKind::shelf) {
                    p.setBrush(palette.overlayAt(shelfSlot::kFillOpacity));
                    QPen dash(palette.secondary, shelfSlot::kDashLineWidth);
                    // Qt measures dash lengths in pen widths, not pixels, hence the division: with
                    // a 2 px pen, a 6 px dash is given as 3.
                    dash.setDashPattern({shelfSlot::kDashOn / shelfSlot::kDashLineWidth,
                                         shelfSlot::kDashOff / shelfSlot::kDashLineWidth});
                    // A pen's default square cap would lengthen each dash by half the line width
                    // at both ends and narrow the gaps.
                    dash.setCapStyle(Qt::FlatCap);
                    p.setPen(dash);
                    // A stroke is centred on its path. Moving the path in by half the line width
                    // keeps the outer edge on the tile's edge, and taking the same amount off the
                    // radius keeps the corners concentric.
                    const double inset = shelfSlot::kDashLineWidth / 2;
                    p.drawPath(continuousRoundedRect(tile.adjusted(inset, inset, -inset, -inset),
                                                     shelfSlot::kCornerRadius - inset));
                    Glyphs::paint(p, symbolName(kind), tile.center(), shelfSlot::kSymbolSize,
                                  palette.secondary, GlyphWeight::semibold);
                } else {
                    p.setPen(Qt::NoPen);
                    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
                    fill.setColorAt(0, accentColor(kind).lighter(112));
                    fill.setColorAt(1, accentColor(kind));
                    p.setBrush(fill);
                    p.drawEllipse(tile);
                    Glyphs::paint(p, symbolName(kind), tile.center(), bubble::kSymbolSize, Qt::white,
                                  GlyphWeight::semibold);
                }
                x += bubble::kColumnWidth + root::kBubbleSpacing;
            }
            // Toolbar buttons (24 px circles, 11 px glyphs) and card buttons (20 px circles, 10 px glyphs).
            const QStringList toolbarGlyphs = {"pin", "pin.fill", "trash", "xmark"};
            const QStringList cardGlyphs = {"arrow.uturn.backward",
                                            "stop.fill",
                                            "xmark",
                                            "doc.on.doc",
                                            "folder",
                                            "text.quote",
                                            "arrow.uturn.backward.circle",
                                            "square.on.square.squareshape.controlhandles"};
            double bx = 24;
            for (const QString& name : toolbarGlyphs) {
                const QRectF circle(bx, 100, toolbar::kButtonSize, toolbar::kButtonSize);
                p.setPen(Qt::NoPen);
                p.setBrush(palette.overlayAt(toolbar::kCircleOpacity));
                p.drawEllipse(circle);
                Glyphs::paint(p, name, circle.center(), toolbar::kSymbolSize, palette.primary,
                              GlyphWeight::semibold);
                bx += toolbar::kButtonSize + toolbar::kSpacing;
            }
            // Extra space that separates the toolbar buttons from the card buttons.
            bx += 24;
            for (const QString& name : cardGlyphs) {
                // Starts 2 px lower than the toolbar row, so that the smaller circles share its
                // centre line: 100 + 12 and 102 + 10 are both 112.
                const QRectF circle(bx, 102, card::kIconButtonSize, card::kIconButtonSize);
                p.setPen(Qt::NoPen);
                p.setBrush(palette.overlayAt(card::kIconCircleOpacity));
                p.drawEllipse(circle);
                Glyphs::paint(p, name, circle.center(), card::kIconSymbolSize, palette.primary,
                              GlyphWeight::semibold);
                bx += card::kIconButtonSize + card::kActionSpacing;
            }
            // Banner symbols next to banner text, and the folded tab's bolt with a count.
            double by = 150;
            for (const BannerTone tone : {BannerTone::info, BannerTone::success, BannerTone::warning}) {
                const QString text = tone == BannerTone::info ? QStringLiteral("Added to the shelf")
                                     : tone == BannerTone::success
                                         ? QStringLiteral("Copied")
                                         : QStringLiteral("Compress works with images, videos and PDFs.");
                // The symbol's centre lies 10 px below the top of the row, which is the middle of
                // the 20 px text box beside it.
                Glyphs::paint(p, bannerSymbolName(tone), QPointF(24 + banner::kSymbolSize / 2, by + 10),
                              banner::kSymbolSize, bannerColor(tone, palette));
                paintLabel(p, QRectF(24 + banner::kSymbolSize + banner::kSpacing, by, 400, 20), text,
                           palette.primary, banner::kFontSize, FontWeight::medium);
                by += 24;
            }
            Glyphs::paint(p, QStringLiteral("bolt.fill"), QPointF(460, 160), tab::kRowBoltSize,
                          palette.primary, GlyphWeight::bold);
            paintLabel(p, QRectF(468, 150, 40, 20), QStringLiteral("5"), palette.primary, tab::kCountFontSize,
                       FontWeight::bold);
            Glyphs::paint(p, QStringLiteral("checkmark.seal.fill"), QPointF(460, 190), 13, palette.green,
                          GlyphWeight::semibold);
            Glyphs::paint(p, QStringLiteral("hand.point.up.left.fill"), QPointF(490, 190), 12, palette.accent,
                          GlyphWeight::semibold);
            Glyphs::paint(p, QStringLiteral("cursorarrow"), QPointF(520, 190), 15, palette.primary,
                          GlyphWeight::bold);
            Glyphs::paint(p, QStringLiteral("arrow.left.and.right"), QPointF(460, 220), 13, palette.accent,
                          GlyphWeight::bold);
            Glyphs::paint(p, QStringLiteral("photo"), QPointF(490, 220), 12, palette.blue);
            Glyphs::paint(p, QStringLiteral("checkmark"), QPointF(520, 220), 12, palette.primary,
                          GlyphWeight::bold);
        });
    }
}

void appIconSheet(Gallery& gallery) {
    const int sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
    // The width is added up from the list: the icons take 590 px, and a gap of 16 before each and
    // after the last brings it to 734. Adding a size widens the sheet by itself, but the 256 in
    // the height and in the centring below is the largest size written out.
    int width = 16;
    for (const int s : sizes) {
        width += s + 16;
    }
    const QSize size(width, 256 + 32);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        gallery.sheet(QStringLiteral("app-icon-%1").arg(schemeName(scheme)), size, [&](QPainter& p) {
            p.fillRect(QRectF(QPointF(0, 0), size), paletteFor(scheme).materialOpaque);
            double x = 16;
            for (const int s : sizes) {
                // Centres every icon on the same horizontal line: the 16 px icon starts at y = 136
                // and the 256 px icon at y = 16, and both have their middle at 144.
                paintAppIcon(p, QRectF(x, 16 + (256 - s) / 2.0, s, s));
                x += s + 16;
            }
        });
    }
    // One sheet covers both cases, with a white symbol on a dark half and a dark symbol on a light
    // half, so there is no variant for each scheme.
    gallery.sheet(QStringLiteral("status-icon"), QSize(120, 40), [&](QPainter& p) {
        p.fillRect(QRect(0, 0, 60, 40), QColor(30, 30, 30));
        p.fillRect(QRect(60, 0, 60, 40), QColor(235, 235, 235));
        Glyphs::paint(p, QStringLiteral("bolt.horizontal.circle.fill"), QPointF(30, 20), 16, Qt::white);
        Glyphs::paint(p, QStringLiteral("bolt.horizontal.circle.fill"), QPointF(90, 20), 16,
                      QColor(30, 30, 30));
    });
}

// One case of the background table. The name goes into the file name and therefore has to be
// unique among the states.
struct BackgroundState {
    QString name;
    IslandStyle style;
    bool collapsed;
    IslandContent content;
};

void backgroundSheets(Gallery& gallery) {
    // Content with its optional parts switched on and a tall card row, to show the expanded island
    // at a larger size than the empty content does.
    IslandContent full;
    full.hasCards = true;
    full.bubbleExpanded = true;
    full.bannerShown = true;
    full.cardRowContentHeight = 220;
    const BackgroundState states[] = {
        {"notch-collapsed", IslandStyle::notch(24), true, {}},
        {"notch-expanded", IslandStyle::notch(24), false, {}},
        {"notch-expanded-full", IslandStyle::notch(24), false, full},
        {"floating-collapsed", IslandStyle::floating(), true, {}},
        {"floating-expanded", IslandStyle::floating(), false, {}},
        {"floating-expanded-full", IslandStyle::floating(), false, full},
        {"side-leading-collapsed", IslandStyle::side(true), true, {}},
        {"side-leading-expanded", IslandStyle::side(true), false, {}},
        {"side-trailing-collapsed", IslandStyle::side(false), true, {}},
    };
    // Free space around the island for its shadow, which would otherwise be cut off at the edge of
    // the canvas.
    const double m = background::kShadowMargin;
    for (const BackgroundState& state : states) {
        // The size is computed from style, folded state and content, so the canvas follows when
        // the layout metrics change.
        const QSizeF island = islandSize(state.style, state.collapsed, state.content);
        // The notch hangs from the top edge of the screen: no room above it.
        const double top = state.style.isNotch() ? 0 : m;
        // The width has the margin on both sides. The height has it twice for most styles but once
        // for the notch, whose `top` is 0. Fractions are cut off.
        const QSize canvas(static_cast<int>(island.width() + 2 * m),
                           static_cast<int>(island.height() + top + m));
        const QRectF shape(m, top, island.width(), island.height());
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            // Nine states in two schemes, each composited and opaque, give 36 sheet names, such as
            // "background-notch-expanded-dark-opaque".
            for (const bool translucent : {true, false}) {
                const QString name =
                    QStringLiteral("background-%1-%2-%3")
                        .arg(state.name, schemeName(scheme),
                             translucent ? QStringLiteral("composited") : QStringLiteral("opaque"));
                gallery.sheet(name, canvas, [&](QPainter& p) {
                    paintWallpaper(p, QRectF(QPointF(0, 0), canvas), scheme);
                    // The shadow goes on before the background so that the island covers its inner
                    // part. The opaque variant is drawn without one.
                    if (translucent) {
                        IslandBackground::paintShadow(p, state.style, shape);
                    }
                    // The notch keeps the dark palette on the light sheets too; there only the
                    // wallpaper behind it changes.
                    const IslandPalette palette =
                        state.style.isNotch() ? paletteFor(ColorScheme::dark) : paletteFor(scheme);
                    IslandBackground::paintBackground(p, state.style, shape, palette, translucent);
                    // Prints the computed size into the island, so a changed metric can be read
                    // from the picture without measuring it.
                    paintLabel(p, shape.adjusted(12, 0, -12, -4),
                               QStringLiteral("%1 × %2").arg(island.width()).arg(island.height()),
                               palette.secondary, 10, FontWeight::medium, Qt::AlignHCenter | Qt::AlignBottom);
                });
            }
        }
    }
}

// A card preview (152 × 96) with its dark backdrop, for the ring and the scan line.
void paintPreviewBackdrop(QPainter& p, const QRectF& area) {
    // Saving and restoring keeps the render hint set here from reaching the caller's later
    // drawing.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(continuousRoundedRect(area, card::kPreviewRadius),
               QColor::fromRgbF(0, 0, 0, card::kPreviewBackdropOpacity));
    p.restore();
}

// Draws two sets of sheets from the same four actions: the ring alone at three progress values,
// then the ring together with the scan line.
void ringSheets(Gallery& gallery) {
    const DropActionKind kinds[] = {DropActionKind::cutout, DropActionKind::compress,
                                    DropActionKind::beautify, DropActionKind::smartRename};
    const double progresses[] = {0, 0.4, 1};
    const double cellW = card::kPreviewWidth + 12;
    const double cellH = card::kPreviewHeight + 12;
    // Three columns for the progress values and four rows for the actions. With a 152 × 96 preview
    // a cell is 164 × 108, which gives 504 × 444. The loops below repeat these counts and have to
    // change with them.
    const QSize size(static_cast<int>(cellW * 3 + 12), static_cast<int>(cellH * 4 + 12));
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        gallery.sheet(QStringLiteral("ring-%1").arg(schemeName(scheme)), size, [&](QPainter& p) {
            const IslandPalette palette = paletteFor(scheme);
            p.fillRect(QRectF(QPointF(0, 0), size), palette.materialOpaque);
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 3; ++c) {
                    const QRectF area(12 + c * cellW, 12 + r * cellH, card::kPreviewWidth,
                                      card::kPreviewHeight);
                    paintPreviewBackdrop(p, area);
                    // The local may share the namespace's name, because only namespaces and types
                    // are considered for a name in front of `::`.
                    const double ring = ring::kCardRingSize;
                    ProgressRing::paint(
                        p, QRectF(area.center().x() - ring / 2, area.center().y() - ring / 2, ring, ring),
                        progresses[c], accentColor(kinds[r]));
                    // The value is a fraction, so 0.4 is printed as "40 %". The label sits in the
                    // top left corner, away from the centred ring.
                    paintLabel(p, area.adjusted(6, 4, -6, -4),
                               QStringLiteral("%1 %").arg(progresses[c] * 100), palette.secondary, 9,
                               FontWeight::regular, Qt::AlignLeft | Qt::AlignTop);
                }
            }
        });
    }
    // A running card's preview: the scan line mid-sweep with the ring over it, for each action.
    const QSize scanSize(static_cast<int>(cellW * 4 + 12), static_cast<int>(cellH * 2 + 12));
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        gallery.sheet(QStringLiteral("scanline-%1").arg(schemeName(scheme)), scanSize, [&](QPainter& p) {
            const IslandPalette palette = paletteFor(scheme);
            p.fillRect(QRectF(QPointF(0, 0), scanSize), palette.materialOpaque);
            for (int c = 0; c < 4; ++c) {
                for (int r = 0; r < 2; ++r) {
                    // The upper row shows the line halfway through its sweep, the lower row near
                    // the start.
                    const double phase = r == 0 ? 0.5 : 0.15;
                    const QRectF area(12 + c * cellW, 12 + r * cellH, card::kPreviewWidth,
                                      card::kPreviewHeight);
                    // Column 0 is the cutout action, whose preview is shown on a checkerboard
                    // instead of the dark backdrop.
                    if (c == 0) {
                        p.save();
                        // The clip rounds the board's corners. It must be undone by the restore
                        // below, or the ring's later neighbours would be clipped to this first
                        // cell and vanish.
                        p.setClipPath(continuousRoundedRect(area, card::kPreviewRadius));
                        CheckerboardBackground::paint(p, area);
                        p.restore();
                    } else {
                        paintPreviewBackdrop(p, area);
                    }
                    // Painted before the ring, so that the ring stays readable where the line
                    // passes behind it.
                    ScanlineView::paint(p, area, phase, accentColor(kinds[c]));
                    const double ring = ring::kCardRingSize;
                    ProgressRing::paint(
                        p, QRectF(area.center().x() - ring / 2, area.center().y() - ring / 2, ring, ring),
                        0.4, accentColor(kinds[c]));
                }
            }
        });
    }
}

void checkerboardSheets(Gallery& gallery) {
    const QSize size(static_cast<int>(card::kPreviewWidth + 24), static_cast<int>(card::kPreviewHeight + 24));
    gallery.sheet(QStringLiteral("checkerboard-preview"), size, [&](QPainter& p) {
        const QRectF area(12, 12, card::kPreviewWidth, card::kPreviewHeight);
        // The clip need not be undone, since nothing else is drawn and sheet() opens a new painter
        // for each ratio.
        p.setClipPath(continuousRoundedRect(area, card::kPreviewRadius));
        CheckerboardBackground::paint(p, area);
    });
    // 13 × 13 shown eight times larger: three rows and columns of squares, the last ones one pixel wide.
    gallery.sheet(QStringLiteral("checkerboard-13x13-zoomed"), QSize(13 * 8 + 16, 13 * 8 + 16),
                  [&](QPainter& p) {
                      // A strong magenta surround shows through wherever the board leaves a pixel
                      // unpainted, and makes its outer edge easy to see.
                      p.fillRect(QRect(0, 0, 13 * 8 + 16, 13 * 8 + 16), QColor(255, 0, 255));
                      // The board is painted at 13 real pixels whatever the sheet's ratio, and
                      // only then enlarged, so single pixels can be counted.
                      QImage board(13, 13, QImage::Format_ARGB32_Premultiplied);
                      board.fill(Qt::transparent);
                      {
                          QPainter bp(&board);
                          CheckerboardBackground::paint(bp, QRectF(0, 0, 13, 13));
                      }
                      // Smooth scaling is not switched on, so each source pixel becomes a
                      // hard-edged 8 × 8 block. The board covers 104 px, with 8 px of surround on
                      // each side.
                      p.drawImage(QRectF(8, 8, 13 * 8, 13 * 8), board);
                  });
}

// Sets interface texts in the sizes and weights listed beside them, including a Chinese line that
// shows which fallback font is picked up.
void typeSheets(Gallery& gallery) {
    struct Sample {
        double size;
        FontWeight weight;
        const char* text;
    };
    const Sample samples[] = {
        {11, FontWeight::medium, "Cut Out   Compress   Beautify   AI Rename   Shelf"},
        {12, FontWeight::semibold, "Smart   WebP   Merge & compress 3 PDFs   16:9   Copy Text (OCR)"},
        {12, FontWeight::medium, "Compress works with images, videos and PDFs."},
        {10, FontWeight::semibold, "Cut Out → Beautify"},
        {10, FontWeight::regular, "Drag out together, or onto an action"},
        {10, FontWeight::bold, "×12   2.4 MB → 640 KB (−73%)"},
        {9, FontWeight::semibold, "Auto   16:9   3:4   1:1"},
        {11, FontWeight::medium, "3 / 10   Cancelled"},
        {12, FontWeight::medium, "拖到这里压缩图片 · 截图美化 · 智能重命名"},
    };
    // The height follows the number of samples, nine rows of 24 plus 16 being 232. The 24 has to
    // match the row step in the loop below.
    const QSize size(520, static_cast<int>(std::size(samples) * 24 + 16));
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        gallery.sheet(QStringLiteral("type-%1").arg(schemeName(scheme)), size, [&](QPainter& p) {
            const IslandPalette palette = paletteFor(scheme);
            p.fillRect(QRectF(QPointF(0, 0), size), palette.materialOpaque);
            double y = 8;
            for (const Sample& s : samples) {
                // The samples contain arrows, multiplication signs and Chinese text as UTF-8
                // bytes, so they are decoded as UTF-8 here.
                paintLabel(p, QRectF(12, y, 500, 24), QString::fromUtf8(s.text), palette.primary, s.size,
                           s.weight);
                y += 24;
            }
        });
    }
}

// The hub's entrance as the snapshot transition paints it: a stand-in hub at three moments of the show
// spring.
void transitionSheet(Gallery& gallery) {
    const QSizeF hub(400, 108);
    QImage stand(hub.toSize() * 2, QImage::Format_ARGB32_Premultiplied);
    stand.setDevicePixelRatio(2);
    stand.fill(Qt::transparent);
    {
        // Its block ends the painter before the image is turned into a pixmap.
        QPainter p(&stand);
        IslandBackground::paintBackground(p, IslandStyle::floating(), QRectF(QPointF(0, 0), hub),
                                          paletteFor(ColorScheme::dark), true);
        double x = 24;
        for (const DropActionKind kind : processingActions()) {
            p.setPen(Qt::NoPen);
            p.setBrush(accentColor(kind));
            p.setRenderHint(QPainter::Antialiasing);
            // The 48 px circles are centred in the 108 px height, with 30 px above and below, and
            // a step of 82 leaves 34 px between them.
            const QRectF tile(x, 30, 48, 48);
            p.drawEllipse(tile);
            Glyphs::paint(p, symbolName(kind), tile.center(), 20, Qt::white, GlyphWeight::semibold);
            x += 82;
        }
    }
    const QPixmap snapshot = QPixmap::fromImage(stand);
    const double moments[] = {0, 0.5, 1};
    // Room for three hubs stacked with 20 px around and between them: 440 × 404.
    const QSize size(static_cast<int>(hub.width() + 40), static_cast<int>((hub.height() + 20) * 3 + 20));
    gallery.sheet(QStringLiteral("transition-hub-show"), size, [&](QPainter& p) {
        paintWallpaper(p, QRectF(QPointF(0, 0), size), ColorScheme::dark);
        // The starting pose uses the same scale and opacity constants as the hidden hub, so a
        // change to those shows up in this sheet.
        const SnapshotPose hidden = SnapshotPose::faded(root::kHiddenHubScale, root::kHiddenHubOpacity);
        for (int i = 0; i < 3; ++i) {
            const QRectF rect(20, 20 + i * (hub.height() + 20), hub.width(), hub.height());
            // Moment 0 gives the hidden pose, 0.5 the pose between the two and 1 the finished one.
            // The style's hub anchor is passed along, as the scaled snapshot needs a point to stay
            // fixed to.
            SnapshotTransition::paintSnapshot(
                p, snapshot, rect, IslandStyle::floating().hubAnchor(),
                SnapshotPose::between(hidden, SnapshotPose::identity(), moments[i]));
        }
    });
}

} // namespace

// Paints all toolkit sheets into one gallery. The groups share nothing but the gallery's counters
// and the theme set first, so a new group can be added at any place after that.
void renderToolkitSheets(Gallery& gallery) {
    // Pins the shared theme, so that drawing code which asks it for a scheme does not depend on
    // the desktop's setting. Sheets in both schemes pass their palette explicitly instead. The
    // override is still in force when this function returns.
    IslandTheme::instance().setSchemeOverride(ColorScheme::dark);
    glyphSheets(gallery);
    glyphsInPlace(gallery);
    appIconSheet(gallery);
    backgroundSheets(gallery);
    ringSheets(gallery);
    checkerboardSheets(gallery);
    typeSheets(gallery);
    transitionSheet(gallery);
}

} // namespace quillory::gallery

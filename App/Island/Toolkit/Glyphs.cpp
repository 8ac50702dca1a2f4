// SPDX-License-Identifier: GPL-3.0-or-later
#include "Toolkit/Glyphs.h"

#include "Toolkit/Shapes.h"

#include <QCache>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>

namespace quillory::island {

namespace {

// Draws named symbols from vector recipes and paints them tinted and sharp at the size the painter
// needs. A name leads through figures() to a function that draws on a 24-unit grid with GlyphPen,
// which scales and snaps to device pixels; Glyphs::render runs it into a white image on a clear
// ground. Glyphs::paint works out the device size, gets a coloured pixmap through tintedGlyph and
// its cache, and places it. The app icon functions bypass the table and the cache and draw
// straight onto the painter, sharing only the bolt shape.
constexpr double kGrid = 24; // design grid edge

// Widths are in design units, not pixels; strokePixels scales and rounds them. The regular case
// leaves the switch and shares the final return with values that match no case.
double designStroke(GlyphWeight weight) {
    switch (weight) {
    case GlyphWeight::medium:
        return 1.95;
    case GlyphWeight::semibold:
        return 2.2;
    case GlyphWeight::bold:
        return 2.55;
    case GlyphWeight::regular:
        break;
    }
    return 1.7;
}

// Draws one glyph into a square device-pixel image. Coordinates given to it are design units (0...24, y
// down); it scales them to the image and snaps what must be crisp.
class GlyphPen {
public:
    // `pixels` is the edge of the glyph itself, without the margin that render adds around it. A
    // 48 px glyph has a unit of 2 device pixels.
    GlyphPen(QPainter& painter, int pixels, GlyphWeight weight)
        : painter_(painter), unit_(pixels / kGrid), stroke_(Glyphs::strokePixels(pixels, weight)) {
        painter_.setRenderHint(QPainter::Antialiasing);
        ink(true);
    }

    // Later shapes paint ink (true) or erase it (false: cut-outs of filled symbols).
    void ink(bool on) {
        // Clear mode wipes the pixels a shape covers whatever its colour, so the same white pens
        // and brushes serve for drawing and for erasing. The mode stays in force until the next
        // call.
        painter_.setCompositionMode(on ? QPainter::CompositionMode_SourceOver
                                       : QPainter::CompositionMode_Clear);
    }
    [[nodiscard]] double unit() const { return unit_; }
    [[nodiscard]] int stroke() const { return stroke_; }

    // Device position of a stroke's centre line, on pixel centres for odd widths and pixel edges for even
    // ones.
    [[nodiscard]] double line(double design, int width = 0) const {
        // At 18 px a unit is 0.75, so design 6 falls on 4.5. A 1 px stroke stays at 4.5, the
        // middle of a pixel; a 2 px stroke moves to 5, the border between two pixels. In both
        // cases the stroke covers whole pixels instead of blurring over its neighbours.
        const int w = width > 0 ? width : stroke_;
        const double device = design * unit_;
        return (w % 2 == 1) ? std::floor(device) + 0.5 : std::round(device);
    }
    // Device position of a filled edge (whole pixels).
    [[nodiscard]] double edge(double design) const { return std::round(design * unit_); }
    [[nodiscard]] QPointF linePoint(double x, double y) const { return {line(x), line(y)}; }
    // Scales without snapping. fillCircle uses it, so small dots keep their exact place and rely
    // on antialiasing.
    [[nodiscard]] QPointF raw(double x, double y) const { return {x * unit_, y * unit_}; }

    // The width is a whole number of pixels and at least 1, so a scale of 0.8 on a 2 px stroke
    // gives 1.6 and still ends at 2. White stands for full coverage only; tintedGlyph puts the
    // real colour in later.
    QPen pen(double widthScale = 1, Qt::PenCapStyle cap = Qt::RoundCap) const {
        QPen p(Qt::white, std::max(1.0, std::round(stroke_ * widthScale)), Qt::SolidLine, cap, Qt::RoundJoin);
        return p;
    }

    void segment(double x1, double y1, double x2, double y2, Qt::PenCapStyle cap = Qt::RoundCap) {
        painter_.setPen(pen(1, cap));
        painter_.setBrush(Qt::NoBrush);
        painter_.drawLine(linePoint(x1, y1), linePoint(x2, y2));
    }
    void polyline(std::initializer_list<QPointF> points, bool closed = false) {
        QPolygonF polygon;
        for (const QPointF& p : points) {
            polygon << linePoint(p.x(), p.y());
        }
        painter_.setPen(pen());
        painter_.setBrush(Qt::NoBrush);
        if (closed) {
            painter_.drawPolygon(polygon);
        } else {
            painter_.drawPolyline(polygon);
        }
    }
    void strokeRect(double x, double y, double w, double h, double radius) {
        // Both corners are snapped, rather than one corner and the size, so that all four sides
        // sit on the stroke grid. The width may therefore differ by a pixel from the scaled one.
        const QRectF r(QPointF(line(x), line(y)), QPointF(line(x + w), line(y + h)));
        painter_.setPen(pen());
        painter_.setBrush(Qt::NoBrush);
        painter_.drawRoundedRect(r, radius * unit_, radius * unit_);
    }
    void fillRect(double x, double y, double w, double h, double radius) {
        const QRectF r(QPointF(edge(x), edge(y)), QPointF(edge(x + w), edge(y + h)));
        painter_.setPen(Qt::NoPen);
        painter_.setBrush(Qt::white);
        painter_.drawRoundedRect(r, radius * unit_, radius * unit_);
    }
    void strokeCircle(double cx, double cy, double radius) {
        painter_.setPen(pen());
        painter_.setBrush(Qt::NoBrush);
        const QPointF c(line(cx), line(cy));
        // Rounds to half pixels so that the diameter is whole and opposite sides of the ring look
        // alike. A radius of 3.1 at 18 px is 2.325 and becomes 2.5.
        const double r = std::round(radius * unit_ * 2) / 2;
        painter_.drawEllipse(c, r, r);
    }
    void fillCircle(double cx, double cy, double radius) {
        painter_.setPen(Qt::NoPen);
        painter_.setBrush(Qt::white);
        painter_.drawEllipse(raw(cx, cy), radius * unit_, radius * unit_);
    }
    // A polygon or curve given in design units, filled (and, with `rounding` > 0, stroked by that many design
    // units with round joins to soften its corners).
    void fillPath(const QPainterPath& design, double rounding = 0) {
        // Paths are only scaled, not snapped, since moving single points would distort curves and
        // slanted sides. The outline added by `rounding` is centred on the edge, so the shape
        // grows by half of it on each side: 0.6 units for a rounding of 1.2.
        const QPainterPath path = QTransform::fromScale(unit_, unit_).map(design);
        painter_.setBrush(Qt::white);
        if (rounding > 0) {
            painter_.setPen(QPen(Qt::white, rounding * unit_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        } else {
            painter_.setPen(Qt::NoPen);
        }
        painter_.drawPath(path);
    }
    void strokePath(const QPainterPath& design, double widthScale = 1) {
        // Here only the stroke width is rounded to pixels; the path keeps its scaled position.
        painter_.setPen(pen(widthScale));
        painter_.setBrush(Qt::NoBrush);
        painter_.drawPath(QTransform::fromScale(unit_, unit_).map(design));
    }

private:
    // Held by reference, so the painter has to outlive the pen. Composition mode, pen and brush
    // are changed on it without being restored.
    QPainter& painter_;
    double unit_;
    int stroke_;
};

// addPolygon leaves the outline open unless the last point repeats the first. Closing it gives the
// last side a stroke and a proper join when fillPath rounds the corners.
QPainterPath polygonPath(std::initializer_list<QPointF> points) {
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    path.closeSubpath();
    return path;
}

// A four-pointed star with concave sides, as used by "sparkles".
QPainterPath sparkle(double cx, double cy, double radius) {
    // The control points of the four curves lie this far from the centre in x and y, which pulls
    // the sides inwards. For a radius of 8 that is 1.28 units; a smaller factor makes the points
    // thinner.
    const double k = radius * 0.16;
    QPainterPath path;
    path.moveTo(cx, cy - radius);
    path.quadTo(cx + k, cy - k, cx + radius, cy);
    path.quadTo(cx + k, cy + k, cx, cy + radius);
    path.quadTo(cx - k, cy + k, cx - radius, cy);
    path.quadTo(cx - k, cy - k, cx, cy - radius);
    path.closeSubpath();
    return path;
}

// The lightning bolt, upright, in design units.
QPainterPath boltPath() {
    // The outline is symmetric under a half turn about (12, 12): (13.6, 2.2) answers to (10.4,
    // 21.8). Turning or scaling it about the grid centre therefore keeps it centred, which
    // horizontalBoltPath relies on.
    return polygonPath({{13.6, 2.2}, {5.2, 13.4}, {11.3, 13.4}, {10.4, 21.8}, {18.8, 10.6}, {12.7, 10.6}});
}

// The bolt lying across, scaled about the grid centre (for the circle glyph and the app icon).
QPainterPath horizontalBoltPath(double scale) {
    QTransform t;
    // QTransform applies the last call to a point first: the centre moves to the origin, then come
    // scaling and a quarter turn, then the way back. At scale 1 the upper tip (13.6, 2.2) lands at
    // (2.2, 10.4), on the left.
    t.translate(12, 12);
    t.rotate(-90);
    t.scale(scale, scale);
    t.translate(-12, -12);
    return t.map(boltPath());
}

// A U-turn arrow pointing back (left), in a box from (x, y) of size s (design units, 16 × 16 at full size).
void uturn(GlyphPen& pen, double x, double y, double s) {
    const double k = s / 16;
    const double headX = x + 1 * k;
    const double topY = y + 4.5 * k;
    const double right = x + 10.5 * k;
    const double bottomY = y + 14.5 * k;
    const double radius = (bottomY - topY) / 2;
    QPainterPath path;
    path.moveTo(headX, topY);
    path.lineTo(right, topY);
    // The arc starts at the top of its circle (90 degrees) and runs clockwise, down the right
    // side, to the bottom. Its ends meet the upper and lower line because the diameter equals
    // their distance, 10 units at full size.
    path.arcTo(QRectF(right - radius, topY, 2 * radius, 2 * radius), 90, -180);
    path.lineTo(x + 6 * k, bottomY);
    pen.strokePath(path);
    // The head goes through polyline and so is snapped to pixels, while the shaft above is only
    // scaled.
    pen.polyline({{headX + 4 * k, topY - 4 * k}, {headX, topY}, {headX + 4 * k, topY + 4 * k}});
}

// Scales the points about the grid centre before stroking, so a smaller checkmark inside a disc
// keeps the full stroke width. Only widthScale changes the thickness.
void checkmarkStroke(GlyphPen& pen, double scale, double widthScale = 1) {
    QTransform t;
    t.translate(12, 12);
    t.scale(scale, scale);
    t.translate(-12, -12);
    QPainterPath path;
    path.moveTo(5.5, 12.6);
    path.lineTo(9.8, 16.9);
    path.lineTo(18.6, 7.2);
    pen.strokePath(t.map(path), widthScale);
}

using Figure = std::function<void(GlyphPen&)>;

// The table is built on the first call and then stays unchanged. A new entry here is all that
// names, contains and render need. Each function starts with a pen in ink mode and may leave it
// erasing, because render makes a new pen for each glyph.
const std::map<QString, Figure>& figures() {
    static const std::map<QString, Figure> table = {
        {"xmark",
         [](GlyphPen& p) {
             p.segment(6, 6, 18, 18);
             p.segment(18, 6, 6, 18);
         }},
        {"checkmark", [](GlyphPen& p) { checkmarkStroke(p, 1); }},
        {"stop.fill", [](GlyphPen& p) { p.fillRect(5.5, 5.5, 13, 13, 2.6); }},
        {"arrow.left.and.right",
         [](GlyphPen& p) {
             p.segment(3.5, 12, 20.5, 12);
             p.polyline({{7.5, 8}, {3.5, 12}, {7.5, 16}});
             p.polyline({{16.5, 8}, {20.5, 12}, {16.5, 16}});
         }},
        {"arrow.down.right.and.arrow.up.left",
         [](GlyphPen& p) {
             p.segment(4, 4, 10.5, 10.5);
             p.polyline({{4.5, 10.5}, {10.5, 10.5}, {10.5, 4.5}});
             p.segment(20, 20, 13.5, 13.5);
             p.polyline({{19.5, 13.5}, {13.5, 13.5}, {13.5, 19.5}});
         }},
        {"arrow.uturn.backward", [](GlyphPen& p) { uturn(p, 3, 2.5, 18); }},
        {"arrow.uturn.backward.circle",
         [](GlyphPen& p) {
             // Unit times grid gives back the glyph's edge in device pixels, so the choice depends
             // on the real output size and not on the logical one.
             if (p.unit() * kGrid < 14) {
                 // Below 14 px a ring with an arrow inside turns to mush; a disc with the arrow cut out
                 // reads.
                 p.fillCircle(12, 12, 10.8);
                 p.ink(false);
                 uturn(p, 5.4, 4.8, 13.6);
                 return;
             }
             p.strokeCircle(12, 12, 10);
             uturn(p, 5.8, 5.2, 13);
         }},
        {"pin",
         [](GlyphPen& p) {
             p.polyline({{8, 3},
                         {16, 3},
                         {16, 5.5},
                         {14.5, 7},
                         {14.5, 10.5},
                         {17.5, 14.5},
                         {6.5, 14.5},
                         {9.5, 10.5},
                         {9.5, 7},
                         {8, 5.5}},
                        true);
             p.segment(12, 14.5, 12, 21.5);
         }},
        {"pin.fill",
         [](GlyphPen& p) {
             const QPainterPath body = polygonPath({{8, 3},
                                                    {16, 3},
                                                    {16, 5.5},
                                                    {14.5, 7},
                                                    {14.5, 10.5},
                                                    {17.5, 14.5},
                                                    {6.5, 14.5},
                                                    {9.5, 10.5},
                                                    {9.5, 7},
                                                    {8, 5.5}});
             // Dividing by the unit turns the stroke from device pixels into design units, and
             // fillPath multiplies it back. The filled body thus grows by half a stroke on each
             // side, as the outline of "pin" does.
             p.fillPath(body, p.stroke() / p.unit());
             p.segment(12, 14.5, 12, 21.5);
         }},
        {"trash",
         [](GlyphPen& p) {
             p.segment(4, 6.5, 20, 6.5);
             p.polyline({{9.5, 6.5}, {9.5, 3.5}, {14.5, 3.5}, {14.5, 6.5}});
             QPainterPath body;
             body.moveTo(6.5, 6.5);
             body.lineTo(7.4, 18.6);
             body.quadTo(7.6, 20.5, 9.5, 20.5);
             body.lineTo(14.5, 20.5);
             body.quadTo(16.4, 20.5, 16.6, 18.6);
             body.lineTo(17.5, 6.5);
             p.strokePath(body);
         }},
        {"folder",
         [](GlyphPen& p) {
             QPainterPath outline;
             outline.moveTo(3.5, 17.5);
             outline.lineTo(3.5, 6.5);
             outline.quadTo(3.5, 5, 5, 5);
             outline.lineTo(9, 5);
             outline.lineTo(11, 7.5);
             outline.lineTo(19, 7.5);
             outline.quadTo(20.5, 7.5, 20.5, 9);
             outline.lineTo(20.5, 17.5);
             outline.quadTo(20.5, 19, 19, 19);
             outline.lineTo(5, 19);
             outline.quadTo(3.5, 19, 3.5, 17.5);
             outline.closeSubpath();
             p.strokePath(outline);
             p.segment(3.5, 10.5, 20.5, 10.5);
         }},
        {"doc.on.doc",
         [](GlyphPen& p) {
             p.strokeRect(4, 3, 10.5, 13.5, 2);
             // The order matters: the back sheet is drawn, a larger block is erased from it, and
             // the front sheet goes into the gap. The erased block starts at 7.5 and the front
             // sheet's line at 9.5, which leaves a clear band between the two sheets.
             p.ink(false);
             p.fillRect(7.5, 5.5, 14, 17, 3);
             p.ink(true);
             p.strokeRect(9.5, 7.5, 10.5, 13.5, 2);
         }},
        {"text.quote",
         [](GlyphPen& p) {
             // An opening quotation mark, then lines of text.
             for (const double x : {5.5, 10.0}) {
                 p.fillCircle(x, 9.2, 2.1);
                 QPainterPath tail;
                 tail.moveTo(x - 2.0, 9.4);
                 tail.quadTo(x - 2.1, 5.6, x + 0.6, 4.2);
                 p.strokePath(tail, 0.8);
             }
             p.segment(14.5, 8, 20.5, 8);
             p.segment(4, 14, 20.5, 14);
             p.segment(4, 19, 15, 19);
         }},
        {"bolt.fill", [](GlyphPen& p) { p.fillPath(boltPath(), 1.2); }},
        {"bolt.horizontal.circle.fill",
         [](GlyphPen& p) {
             p.fillCircle(12, 12, 10.5);
             // From here on shapes cut holes, so the bolt shows whatever lies behind the glyph
             // rather than a second colour.
             p.ink(false);
             p.fillPath(horizontalBoltPath(0.74), 0.3);
         }},
        {"tray.full.fill",
         [](GlyphPen& p) {
             QPainterPath tray;
             tray.moveTo(2.5, 13);
             tray.lineTo(8, 13);
             tray.quadTo(8.6, 16, 12, 16);
             tray.quadTo(15.4, 16, 16, 13);
             tray.lineTo(21.5, 13);
             tray.lineTo(21.5, 18.5);
             tray.quadTo(21.5, 21, 19, 21);
             tray.lineTo(5, 21);
             tray.quadTo(2.5, 21, 2.5, 18.5);
             tray.closeSubpath();
             p.fillPath(tray);
             p.segment(3.5, 13, 5.5, 5);
             p.segment(20.5, 13, 18.5, 5);
             p.segment(8, 6.5, 16, 6.5);
             p.segment(7.5, 10, 16.5, 10);
         }},
        {"scissors",
         [](GlyphPen& p) {
             p.strokeCircle(7, 17, 3.1);
             p.strokeCircle(17, 17, 3.1);
             QPainterPath blades;
             // A single path with two separate lines that cross; each runs from one finger ring to
             // the opposite tip.
             blades.moveTo(8.9, 14.4);
             blades.lineTo(16.8, 2.8);
             blades.moveTo(15.1, 14.4);
             blades.lineTo(7.2, 2.8);
             p.strokePath(blades);
         }},
        {"sparkles",
         [](GlyphPen& p) {
             p.fillPath(sparkle(10, 13.5, 8), 0.6);
             p.fillPath(sparkle(18.5, 5.8, 3.6), 0.5);
             p.fillPath(sparkle(19, 17.5, 2.6), 0.4);
         }},
        {"text.viewfinder",
         [](GlyphPen& p) {
             const double a = 3.4, b = 20.6, arm = 5.4, r = 2.5;
             // dx and dy point from each corner towards the middle, so one recipe serves all four.
             // The upper right corner (20.6, 3.4) with -1 and 1 starts at (20.6, 8.8), bends over
             // to (18.1, 3.4) and ends at (15.2, 3.4).
             for (const auto& [cx, cy, dx, dy] :
                  {std::tuple{a, a, 1.0, 1.0}, std::tuple{b, a, -1.0, 1.0}, std::tuple{a, b, 1.0, -1.0},
                   std::tuple{b, b, -1.0, -1.0}}) {
                 QPainterPath corner;
                 corner.moveTo(cx, cy + dy * arm);
                 corner.lineTo(cx, cy + dy * r);
                 corner.quadTo(cx, cy, cx + dx * r, cy);
                 corner.lineTo(cx + dx * arm, cy);
                 p.strokePath(corner);
             }
             p.segment(8, 9.5, 16, 9.5);
             p.segment(8, 14.5, 13.5, 14.5);
         }},
        {"info.circle.fill",
         [](GlyphPen& p) {
             p.fillCircle(12, 12, 10.5);
             p.ink(false);
             p.fillCircle(12, 7.2, 1.55);
             p.segment(12, 11, 12, 17.2);
         }},
        {"checkmark.circle.fill",
         [](GlyphPen& p) {
             p.fillCircle(12, 12, 10.5);
             p.ink(false);
             checkmarkStroke(p, 0.62);
         }},
        {"exclamationmark.triangle.fill",
         [](GlyphPen& p) {
             // The rounding of 2.6 adds 1.3 units all round, so the triangle reaches from about
             // 2.5 down to 20.9 and still fits the grid.
             p.fillPath(polygonPath({{12, 3.8}, {21, 19.6}, {3, 19.6}}), 2.6);
             p.ink(false);
             p.segment(12, 9, 12, 13.4);
             p.fillCircle(12, 16.8, 1.35);
         }},
        {"checkmark.seal.fill",
         [](GlyphPen& p) {
             QPainterPath seal;
             constexpr int lobes = 12;
             // Points alternate between the outer and inner radius every 15 degrees, beginning at
             // the top. The last step, 24, comes back to the first point, and fillPath's round
             // joins then soften the teeth.
             for (int i = 0; i <= 2 * lobes; ++i) {
                 const double angle = i * std::numbers::pi / lobes - std::numbers::pi / 2;
                 const double radius = (i % 2 == 0) ? 10.6 : 8.9;
                 const QPointF point(12 + radius * std::cos(angle), 12 + radius * std::sin(angle));
                 if (i == 0) {
                     seal.moveTo(point);
                 } else {
                     seal.lineTo(point);
                 }
             }
             seal.closeSubpath();
             p.fillPath(seal, 1.4);
             p.ink(false);
             checkmarkStroke(p, 0.58);
         }},
        {"hand.point.up.left.fill",
         [](GlyphPen& p) {
             QPainterPath hand;
             // The fingers, palm and thumb overlap. With the default odd-even rule the shared
             // areas would turn into holes; winding fill merges them.
             hand.setFillRule(Qt::WindingFill);
             hand.addRoundedRect(QRectF(7.6, 1.8, 3.8, 12.5), 1.9, 1.9);   // pointing finger
             hand.addRoundedRect(QRectF(11.2, 8.2, 3.5, 6.8), 1.75, 1.75); // folded fingers
             hand.addRoundedRect(QRectF(14.5, 9.2, 3.3, 6.3), 1.65, 1.65);
             hand.addRoundedRect(QRectF(17.6, 10.6, 2.9, 5.4), 1.45, 1.45);
             hand.addRoundedRect(QRectF(7.6, 11.5, 12.9, 10.5), 3.8, 3.8); // palm
             QPainterPath thumb;
             thumb.moveTo(9, 18);
             thumb.lineTo(4.6, 13.4);
             QPainterPathStroker stroker;
             stroker.setWidth(3.4);
             stroker.setCapStyle(Qt::RoundCap);
             // The thumb is a bare line, so it is first turned into an outline 3.4 units wide that
             // can join the filled hand.
             hand.addPath(stroker.createStroke(thumb));
             QTransform tilt;
             tilt.translate(12, 12);
             tilt.rotate(-14);
             tilt.translate(-12, -12);
             // simplified() reduces the overlapping parts to one outline before the hand is tilted
             // 14 degrees counter-clockwise about the grid centre.
             p.fillPath(tilt.map(hand.simplified()));
         }},
        {"photo",
         [](GlyphPen& p) {
             p.strokeRect(3, 4.5, 18, 15, 2.5);
             p.fillPath(polygonPath({{5.5, 17.5}, {10, 11.2}, {13.2, 14.6}, {15.2, 12.6}, {18.5, 17.5}}),
                        0.6);
             p.fillCircle(15.6, 8.8, 1.7);
         }},
        {"cursorarrow",
         [](GlyphPen& p) {
             p.fillPath(polygonPath({{6, 2.5},
                                     {6, 19.5},
                                     {10.2, 15.6},
                                     {13, 21.5},
                                     {15.6, 20.3},
                                     {12.9, 14.6},
                                     {18.5, 14.6}}),
                        1.2);
         }},
        {"square.on.square.squareshape.controlhandles",
         [](GlyphPen& p) {
             p.strokeRect(5, 5, 14, 14, 4.5);
             p.ink(false);
             // Erases a 7-unit square at each corner before the 5-unit handles are drawn, so that
             // a gap of 1 unit separates each handle from the frame. All the erasing comes before
             // the drawing.
             for (const auto& [x, y] :
                  {std::pair{5.0, 5.0}, std::pair{19.0, 5.0}, std::pair{5.0, 19.0}, std::pair{19.0, 19.0}}) {
                 p.fillRect(x - 3.5, y - 3.5, 7, 7, 1);
             }
             p.ink(true);
             for (const auto& [x, y] :
                  {std::pair{5.0, 5.0}, std::pair{19.0, 5.0}, std::pair{5.0, 19.0}, std::pair{19.0, 19.0}}) {
                 p.fillRect(x - 2.5, y - 2.5, 5, 5, 1);
             }
         }},
    };
    return table;
}

// Holds everything that changes the pixels of a tinted glyph. Whatever else comes to affect the
// result has to join the key, or the cache would return the wrong picture.
struct CacheKey {
    QString name;
    int pixels;
    GlyphWeight weight;
    QRgb color;
    friend bool operator==(const CacheKey&, const CacheKey&) = default;
};

// Must use only fields that operator== compares, so that equal keys get equal hashes.
size_t qHash(const CacheKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.name, key.pixels, static_cast<int>(key.weight), key.color);
}

QCache<CacheKey, QPixmap>& cache() {
    // A 16 px glyph costs 16 * 16 * 4 = 1024 bytes, so 4096 of them fit before the least recently
    // used ones are dropped. QCache does no locking, and calls have to come from one thread.
    static QCache<CacheKey, QPixmap> pixmaps(4 * 1024 * 1024); // cost = bytes
    return pixmaps;
}

// The cache owns the returned pixmap, and a later insert may delete it, so callers should draw it
// at once and not store the pointer. Null means that there is no picture to draw.
const QPixmap* tintedGlyph(const QString& name, int pixels, GlyphWeight weight, const QColor& color) {
    const CacheKey key{name, pixels, weight, color.rgba()};
    if (const QPixmap* hit = cache().object(key)) {
        return hit;
    }
    QImage image = Glyphs::render(name, pixels, weight);
    if (image.isNull()) {
        return nullptr;
    }
    {
        // The inner scope ends the painter before the image is moved away; a painter must not be
        // active on an image that is given up.
        QPainter painter(&image);
        // SourceIn takes the colour from the fill and multiplies its alpha by the coverage already
        // there. A half-covered edge pixel in a half-transparent colour ends up at a quarter.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    auto* pixmap = new QPixmap(QPixmap::fromImage(std::move(image)));
    const int cost = pixels * pixels * 4;
    // insert takes ownership and deletes the pixmap straight away if it alone exceeds the budget.
    // That is why the result is looked up again instead of returning `pixmap`, which could be
    // dangling.
    cache().insert(key, pixmap, cost);
    return cache().object(key);
}

} // namespace

// The list comes out sorted, because the table is a std::map.
QStringList Glyphs::names() {
    QStringList list;
    for (const auto& entry : figures()) {
        list << entry.first;
    }
    return list;
}

bool Glyphs::contains(const QString& name) {
    return figures().count(name) != 0;
}

// At 21 px the regular stroke is 1.7 * 21 / 24 = 1.4875; the added 0.05 lifts it past 1.5 and the
// result is 2. At 20 px it is 1.467 and stays at 1. Very small sizes never fall below 1.
int Glyphs::strokePixels(int pixelSize, GlyphWeight weight) {
    // A slight bias towards the heavier width: a stroke that is 1.5 px wide by design reads better at 2 than
    // at 1.
    return std::max(1, static_cast<int>(std::lround(designStroke(weight) * pixelSize / kGrid + 0.05)));
}

QImage Glyphs::render(const QString& name, int pixelSize, GlyphWeight weight, int margin) {
    const auto found = figures().find(name);
    // An unknown name, a size of zero or less and a negative margin all give a null image, which
    // tintedGlyph tests for.
    if (found == figures().end() || pixelSize <= 0 || margin < 0) {
        return {};
    }
    // The margin enlarges the image, not the glyph: size 16 with margin 2 makes a 20 px image. It
    // is a whole number of pixels, so the shift below doesn't disturb the snapping.
    QImage image(pixelSize + 2 * margin, pixelSize + 2 * margin, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(margin, margin);
    GlyphPen pen(painter, pixelSize, weight);
    found->second(pen);
    return image;
}

bool Glyphs::paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& color,
                   GlyphWeight weight) {
    // Nothing is drawn for an empty width or a clear colour, yet the answer still tells whether
    // the name is known. A true result therefore doesn't prove that ink was laid down.
    if (!contains(name) || box.width() <= 0 || color.alpha() == 0) {
        return contains(name);
    }
    const QTransform device = pixelTransform(painter);
    // The root of the determinant is the mean scale of the transform and also holds under
    // rotation. A box 16 wide at scale 2 asks for a 32 px glyph. Only the width is read, so boxes
    // are expected to be square.
    const double scale = std::sqrt(std::abs(device.determinant()));
    const int pixels = std::max(1, static_cast<int>(std::lround(box.width() * scale)));
    const QPixmap* pixmap = tintedGlyph(name, pixels, weight, color);
    if (pixmap == nullptr) {
        return false;
    }
    // Rotation, shear, unequal scales and a mirror in one axis fail this test and take the smooth
    // path at the end.
    const bool axisAligned =
        device.type() <= QTransform::TxScale && std::abs(device.m11() - device.m22()) < 1e-6;
    // A box of 16 at scale 1.5 is exactly 24 px and can be copied pixel for pixel. A box of 15 is
    // 22.5 px, so its 23 px glyph has to be resampled to keep the requested size.
    if (axisAligned && std::abs(box.width() * scale - pixels) < 0.05) {
        // Land on whole device pixels: draw in device coordinates, centred on the box's centre.
        const QPointF centre = device.map(box.center());
        // Rounding the corner, not the centre, keeps odd sizes on the grid: a 15 px glyph centred
        // on 10 starts at 2.5, which becomes 3.
        const QPoint topLeft(static_cast<int>(std::lround(centre.x() - pixels / 2.0)),
                             static_cast<int>(std::lround(centre.y() - pixels / 2.0)));
        const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
        painter.save();
        // Undoes the device's pixel ratio, so one painter unit is one device pixel and the pixmap
        // is copied without scaling. restore() brings the caller's transform back.
        painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
        painter.drawPixmap(topLeft, *pixmap);
        painter.restore();
        return true;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(box, *pixmap, QRectF(pixmap->rect()));
    painter.restore();
    return true;
}

bool Glyphs::paint(QPainter& painter, const QString& name, QPointF centre, double size, const QColor& color,
                   GlyphWeight weight) {
    return paint(painter, name, QRectF(centre.x() - size / 2, centre.y() - size / 2, size, size), color,
                 weight);
}

// Works in the largest square centred in the box; a box of 100 × 60 gives a square of 60 that
// starts 20 from the left. The layers go from back to front: gradient disc, sheen, thin rim, bolt.
void paintAppIcon(QPainter& painter, const QRectF& box) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(box.width(), box.height());
    const QRectF square(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    const QRectF disc = square.adjusted(s * 0.04, s * 0.04, -s * 0.04, -s * 0.04);

    QLinearGradient fill(disc.topLeft(), disc.bottomRight());
    fill.setColorAt(0, QColor::fromRgbF(0.30f, 0.62f, 1.0f));
    fill.setColorAt(1, QColor::fromRgbF(0.66f, 0.40f, 0.98f));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(disc);

    // A soft light from the top gives the disc some depth without a second colour.
    QRadialGradient sheen(QPointF(disc.center().x(), disc.top() + disc.height() * 0.18), disc.width() * 0.7);
    sheen.setColorAt(0, QColor(255, 255, 255, 70));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setBrush(sheen);
    painter.drawEllipse(disc);

    painter.setPen(QPen(QColor(255, 255, 255, 60), std::max(1.0, s / 96)));
    painter.setBrush(Qt::NoBrush);
    // The inset is half of s / 96, so from a size of 96 up the rim's outer edge meets the disc's
    // edge instead of standing out beyond it.
    painter.drawEllipse(disc.adjusted(s / 192, s / 192, -s / 192, -s / 192));

    QTransform toBox;
    // Scaling applies to a point before the shift, so the grid's (0, 0) lands on the square's
    // corner and (24, 24) on the opposite one.
    toBox.translate(square.left(), square.top());
    toBox.scale(s / kGrid, s / kGrid);
    const QPainterPath bolt = toBox.map(horizontalBoltPath(0.66));
    painter.setBrush(Qt::white);
    painter.setPen(QPen(Qt::white, s / kGrid * 0.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(bolt);
    painter.restore();
}

// Paints a one-colour silhouette in which the bolt is a hole, so the background shows through.
// When paused, the disc is faded and a pause sign is set into the lower right corner.
void paintSymbolicAppIcon(QPainter& painter, const QRectF& box, bool paused) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(box.width(), box.height());
    const QRectF square(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    QTransform toBox;
    toBox.translate(square.left(), square.top());
    toBox.scale(s / kGrid, s / kGrid);

    QPainterPath disc;
    disc.addEllipse(square.adjusted(s * 0.04, s * 0.04, -s * 0.04, -s * 0.04));
    // The bolt as drawn on the full icon (its round-joined outline included), as one filled shape.
    const QPainterPath bolt = toBox.map(horizontalBoltPath(0.66));
    QPainterPathStroker outline;
    outline.setWidth(s / kGrid * 0.9);
    outline.setJoinStyle(Qt::RoundJoin);
    outline.setCapStyle(Qt::RoundCap);
    // The stroke adds 0.45 grid units around the bolt. Uniting both before subtracting gives the
    // hole the same outline as the white bolt in paintAppIcon.
    QPainterPath figure = disc.subtracted(bolt.united(outline.createStroke(bolt)));

    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    if (!paused) {
        painter.drawPath(figure);
        painter.restore();
        return;
    }
    const double diameter = s * 0.58;
    const QRectF sign(square.right() - diameter, square.bottom() - diameter, diameter, diameter);
    QPainterPath clearing;
    // Removes a circle 6% of the size wider than the sign on each side, so the bars stand on clear
    // ground and don't run into the disc.
    clearing.addEllipse(sign.adjusted(-s * 0.06, -s * 0.06, s * 0.06, s * 0.06));
    figure = figure.subtracted(clearing);
    painter.setOpacity(0.45);
    painter.drawPath(figure);
    // Only the disc is faded; the opacity has to return to full before the bars are drawn.
    painter.setOpacity(1);
    const double bar = diameter * 0.24;
    const double height = diameter * 0.8;
    const QPointF centre = sign.center();
    // The bars span -1.5 to -0.5 and 0.5 to 1.5 bar widths from the centre, so the gap is as wide
    // as one bar. At size 100 the sign measures 58, with bars of 13.92 × 46.4.
    painter.drawRect(QRectF(centre.x() - bar * 1.5, centre.y() - height / 2, bar, height));
    painter.drawRect(QRectF(centre.x() + bar * 0.5, centre.y() - height / 2, bar, height));
    painter.restore();
}

// Needs a positive size, since a size of 0 makes a null image that can't be painted on. The image
// has a pixel ratio of 1, so pixelSize counts real pixels.
QImage renderAppIcon(int pixelSize) {
    QImage image(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintAppIcon(painter, QRectF(0, 0, pixelSize, pixelSize));
    return image;
}

} // namespace quillory::island

// SPDX-License-Identifier: GPL-3.0-or-later
// The island's symbols, drawn by us as small vector figures and looked up by name ("scissors", "pin.fill",
// "checkmark.circle.fill", ...), so that nothing depends on an icon theme being installed.
//
// Each glyph is designed on a 24 × 24 grid and rasterised per device pixel size: straight strokes and edges
// are snapped to the pixel grid (odd stroke widths on pixel centres, even ones on pixel edges) and the stroke
// width follows the weight in whole device pixels, so symbols stay sharp from 9 px up. The rasters are cached
// per name, device size, weight and colour; painting one is a single blit. A glyph fills the square box it is
// given (its "size" is the box's edge), with the ink centred in it.
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace quillory::island {

enum class GlyphWeight { regular, medium, semibold, bold };

class Glyphs {
public:
    // Every name that paint() draws, sorted.
    [[nodiscard]] static QStringList names();
    [[nodiscard]] static bool contains(const QString& name);

    // Paints `name` into the square `box` (logical coordinates of the painter) in `color`. When the painter's
    // transform is a plain translation and scale the glyph lands on whole device pixels; under rotation or a
    // scale in flight (hover) it is drawn smoothly transformed. Answers false (and paints nothing) for an
    // unknown name.
    static bool paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& color,
                      GlyphWeight weight = GlyphWeight::regular);
    // Convenience: a square box of `size` centred on `centre`.
    static bool paint(QPainter& painter, const QString& name, QPointF centre, double size,
                      const QColor& color, GlyphWeight weight = GlyphWeight::regular);

    // The glyph's coverage at `pixelSize` device pixels: a premultiplied white image (alpha = ink), with
    // `margin` clear pixels around the box, or a null image for an unknown name. Uncached; for tests and
    // export.
    [[nodiscard]] static QImage render(const QString& name, int pixelSize, GlyphWeight weight,
                                       int margin = 0);

    // Stroke width in device pixels that a weight gets at a device size.
    [[nodiscard]] static int strokePixels(int pixelSize, GlyphWeight weight);
};

// The application icon: a bolt across a circle, in the actions' blue-to-violet gradient. Drawn from the same
// figure as the "bolt.horizontal.circle.fill" glyph; the shell installs renderings of it.
void paintAppIcon(QPainter& painter, const QRectF& box);
[[nodiscard]] QImage renderAppIcon(int pixelSize);

// The application icon in one colour, for a top bar whose icons are symbolic: the circle with the bolt cut
// out. Paused, the figure is faded and a solid pause sign sits over its lower right corner, as on the tray
// icon. Filled shapes only (no strokes), so that a symbolic icon's recolouring reaches all of it.
void paintSymbolicAppIcon(QPainter& painter, const QRectF& box, bool paused);

} // namespace quillory::island

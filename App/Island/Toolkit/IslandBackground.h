// SPDX-License-Identifier: GPL-3.0-or-later
// The island's background for each look, and its drop shadow.
//
//   notch           black, square top corners, bottom corners rounded by 26 (it hangs from the screen's top)
//   side, floating  the material colour of the appearance, all corners rounded by 22, a faint inner border
//
// With a compositor the material is translucent and a soft shadow lies around the shape; without one the
// window cannot blend, so the material is opaque, there is no shadow and the window is cut to the shape with
// setMask(maskRegion(...)). The shadow is blurred once per look and device pixel ratio (SoftShadow's cache)
// and drawn as a nine-slice, so resizing a large panel in an animation never blurs again; only sides shorter
// than about 160 px (the folded tabs) get a raster of their own size.
#pragma once

#include "Controller/IslandPresentation.h"
#include "Toolkit/IslandTheme.h"

#include <QMargins>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

namespace quillory::island {

class IslandBackground final : public QWidget {
    Q_OBJECT
public:
    explicit IslandBackground(QWidget* parent = nullptr);

    [[nodiscard]] IslandStyle style() const { return style_; }
    void setStyle(const IslandStyle& style);
    // Translucent material and shadow (a compositor blends the window) or opaque and unshadowed.
    [[nodiscard]] bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent);
    // Paint the shadow in the widget's margins (the shape then fills the rect inside shadowMargins()).
    [[nodiscard]] bool hasShadow() const { return shadow_; }
    void setShadow(bool shadow);
    [[nodiscard]] static QMargins shadowMargins();
    // Where the shape lies inside the widget.
    [[nodiscard]] QRectF shapeRect() const;

    // The outline of the background of `style` filling `rect`.
    [[nodiscard]] static QPainterPath shape(const IslandStyle& style, const QRectF& rect);
    // Fill and border of the background in `rect`, coloured from `palette` (pass the notch's dark palette for
    // the notch look: IslandTheme::palette(true)).
    static void paintBackground(QPainter& painter, const IslandStyle& style, const QRectF& rect,
                                const IslandPalette& palette, bool translucent);
    // The drop shadow around a shape in `rect` (drawn outside it only; the shape's own area stays clear, so a
    // translucent material is not darkened). Needs shadowMargins() of room around `rect`.
    static void paintShadow(QPainter& painter, const IslandStyle& style, const QRectF& rect);
    // The window mask for a background in `rect` when no compositor runs.
    [[nodiscard]] static QRegion maskRegion(const IslandStyle& style, const QRect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IslandStyle style_ = IslandStyle::floating();
    bool translucent_ = true;
    bool shadow_ = false;
};

// Whether a compositing manager blends windows on this display now: on X11 the owner of the _NET_WM_CM_S<n>
// selection, followed as it changes (CompositorWatch); on the offscreen platform (tests, gallery) and others,
// true.
[[nodiscard]] bool compositorRunning();

} // namespace quillory::island

// SPDX-License-Identifier: GPL-3.0-or-later
// Colours that follow the desktop's light or dark appearance, the actions' accents and glyph names, and the
// island's fonts. The fixed numbers live in IslandMetrics.h; this is where they become QColor and QFont.
//
// The notch look is always dark (it hangs from the black top edge of the screen); the side and floating looks
// follow the desktop. IslandTheme::instance() tracks the desktop's scheme and says when it changes.
#pragma once

#include "Toolkit/IslandMetrics.h"

#include "DropActionKind.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>

#include <optional>

namespace quillory::island {

enum class ColorScheme { light, dark };

[[nodiscard]] QColor toQColor(const ColorSpec& spec);
// `color` with its opacity multiplied by `opacity`.
[[nodiscard]] QColor withOpacity(QColor color, double opacity);

// The named colours of one appearance. The faint fills and strokes of the island (card fill 0.08, card border
// 0.12, button circles 0.1, chips 0.12, shelf slot 0.06/0.18) are `overlay` at the opacity IslandMetrics.h
// gives: white on the dark appearance, black on the light one, so they stay visible on a light material.
struct IslandPalette {
    ColorScheme scheme = ColorScheme::dark;
    QColor primary;        // labels and glyphs
    QColor secondary;      // secondary labels, the shelf slot's dashes and glyph, footers (>= 4.5:1 on a card)
    QColor material;       // side/floating background when a compositor blends it (see IslandMetrics.h)
    QColor materialOpaque; // the same background without a compositor (opaque, shaped by a mask)
    QColor surface;        // what the views sit on: the look's background as drawn (the root view sets it)
    QColor overlay;        // base of the faint fills and strokes (see above)
    QColor blue;           // info banner, card count badge
    QColor green;          // success banner, size badge with a saving, onboarding done
    QColor orange;         // warning banner symbol, selected aspect chip
    QColor failure;        // failure texts: an orange that reads as text on this appearance's cards
    QColor red;            // shelf count badges (white text on it)
    QColor badgeBlue;      // a card's output count badge (white text on it)
    QColor badgeGreen;     // size badge with a saving (white text on it)
    QColor gray;           // size badge when everything was already optimal (white text on it)
    QColor purple;         // end of the hint bar's gradient
    QColor accent;         // the desktop's accent (selection colour): hint bar, onboarding

    [[nodiscard]] QColor primaryAt(double opacity) const { return withOpacity(primary, opacity); }
    // An action's accent as text on this appearance's cards (the card titles): the accents themselves are
    // fills, too light for small text on a light card and, for some, too dark on a dark one.
    [[nodiscard]] QColor accentText(DropActionKind kind) const;
    [[nodiscard]] QColor overlayAt(double opacity) const { return withOpacity(overlay, opacity); }
    [[nodiscard]] QColor materialFill(bool translucent) const {
        return translucent ? material : materialOpaque;
    }
};

// `blurBehind`: the compositor blurs what lies behind the island, so its material may be lighter.
[[nodiscard]] IslandPalette paletteFor(ColorScheme scheme, bool blurBehind = false);

// The accent of each action and of the shelf, used by bubbles, pills, cards and the onboarding demo.
[[nodiscard]] ColorSpec accentColorSpec(DropActionKind kind);
[[nodiscard]] QColor accentColor(DropActionKind kind);
// The ink of a label on a strong fill (a hovered pill's accent, a selected chip's orange): every such fill is
// light enough that a dark ink reads on it where white would not.
[[nodiscard]] QColor inkOnAccent();
// The glyph of each action and of the shelf (a name that Glyphs.h draws).
[[nodiscard]] QString symbolName(DropActionKind kind);

// Banner looks: the symbol and the palette colour of each banner style.
enum class BannerTone { info, success, warning };
[[nodiscard]] QString bannerSymbolName(BannerTone tone);
[[nodiscard]] QColor bannerColor(BannerTone tone, const IslandPalette& palette);

// Font weights the island uses; "rounded" designs have no Linux counterpart and use the same family.
enum class FontWeight { regular, medium, semibold, bold };

// The island's font at `pixelSize` logical pixels. The family is the desktop's UI font, then Noto Sans,
// Cantarell and DejaVu Sans for what it lacks, and Noto Sans CJK for Chinese text.
[[nodiscard]] QFont islandFont(double pixelSize, FontWeight weight);
// Pins the first family (the gallery and rendering tests use one fixed family); empty restores the desktop's.
void setIslandFontFamily(const QString& family);

// Tracks the desktop's colour scheme. Qt 6.4 reports no scheme, so it is read from the application palette
// (dark when the window colour is darker than the text colour) and re-read on every palette change; newer Qt
// reports it directly. An override pins a scheme (tests, gallery, a preference).
class IslandTheme final : public QObject {
    Q_OBJECT
public:
    static IslandTheme& instance(); // needs a QGuiApplication

    [[nodiscard]] ColorScheme desktopScheme() const { return desktopScheme_; }
    [[nodiscard]] ColorScheme scheme() const { return override_.value_or(desktopScheme_); }
    // The palette of the side and floating looks.
    [[nodiscard]] IslandPalette palette() const { return paletteFor(scheme(), blurBehind_); }
    // The palette for one look: always dark for the notch.
    [[nodiscard]] IslandPalette palette(bool notchLook) const {
        return notchLook ? paletteFor(ColorScheme::dark, blurBehind_) : palette();
    }
    void setSchemeOverride(std::optional<ColorScheme> scheme);
    // Whether the compositor blurs behind the island (told by whoever makes its window).
    [[nodiscard]] bool blurBehind() const { return blurBehind_; }
    void setBlurBehind(bool blurBehind);

signals:
    // The effective scheme changed (desktop change without an override, or a new override), or the material
    // did (blur behind came or went): the island repaints.
    void schemeChanged(ColorScheme scheme);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IslandTheme();
    void refresh();

    ColorScheme desktopScheme_ = ColorScheme::light;
    std::optional<ColorScheme> override_;
    bool blurBehind_ = false;
};

} // namespace quillory::island

// SPDX-License-Identifier: GPL-3.0-or-later
#include "Toolkit/IslandTheme.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPalette>
#include <QStyleHints>

#include <algorithm>

namespace quillory::island {

// Turns fixed colour specs into QColor, builds a palette for each appearance, maps actions and
// banner tones to colours and glyph names, makes the fonts, and tracks the desktop's light or dark
// scheme. refresh() works out the desktop's scheme, scheme() puts an override on top of it, and
// palette() calls paletteFor() afresh each time. A palette is therefore a snapshot, and
// schemeChanged is the cue to fetch a new one. Fonts depend on one process-wide pinned family,
// read whenever islandFont() runs.
QColor toQColor(const ColorSpec& spec) {
    return QColor::fromRgbF(static_cast<float>(spec.red), static_cast<float>(spec.green),
                            static_cast<float>(spec.blue), static_cast<float>(spec.alpha));
}

// Multiplies the alpha instead of replacing it: secondary's 0.7 at opacity 0.5 becomes 0.35. The
// clamp keeps a factor above 1 or below 0 within the range setAlphaF() accepts.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

namespace {

QColor rgb(int r, int g, int b, double alpha = 1) {
    QColor color(r, g, b);
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// Read on each call, so a palette built after a desktop change picks up the new highlight. The
// Active group keeps the accent independent of window focus, and the fixed colour serves callers
// that run without an application object.
QColor desktopAccent() {
    if (QGuiApplication::instance() == nullptr) {
        return rgb(53, 132, 228);
    }
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
}

} // namespace

IslandPalette paletteFor(ColorScheme scheme, bool blurBehind) {
    // Blur changes only this opacity. It reaches material and, through it, surface, while
    // materialOpaque stays fully opaque either way.
    const double material = blurBehind ? background::kBlurredMaterialOpacity : background::kMaterialOpacity;
    IslandPalette p;
    p.scheme = scheme;
    p.accent = desktopAccent();
    if (scheme == ColorScheme::dark) {
        p.primary = rgb(255, 255, 255);
        p.secondary = rgb(235, 235, 245, 0.7);
        p.material = rgb(38, 38, 42, material);
        p.materialOpaque = rgb(38, 38, 42);
        p.overlay = rgb(255, 255, 255);
        p.blue = rgb(64, 148, 255);
        p.green = rgb(62, 206, 100);
        p.orange = rgb(255, 160, 28);
        p.failure = p.orange;
        p.red = rgb(204, 36, 36);
        p.badgeBlue = rgb(0, 96, 200);
        p.badgeGreen = rgb(28, 120, 56);
        p.gray = rgb(148, 148, 156);
        p.purple = rgb(184, 102, 242);
    } else {
        p.primary = rgb(28, 28, 30);
        p.secondary = rgb(60, 60, 67, 0.8);
        p.material = rgb(246, 246, 248, material);
        p.materialOpaque = rgb(246, 246, 248);
        p.overlay = rgb(0, 0, 0);
        p.blue = rgb(20, 118, 245);
        p.green = rgb(44, 184, 82);
        p.orange = rgb(240, 140, 0);
        p.failure = rgb(150, 70, 0);
        p.red = rgb(204, 36, 36);
        p.badgeBlue = rgb(0, 96, 200);
        p.badgeGreen = rgb(28, 120, 56);
        p.gray = rgb(100, 100, 106);
        p.purple = rgb(170, 84, 222);
    }
    // Must follow both branches, since each sets its own material. This is only the starting
    // value: a caller that draws another background replaces it.
    p.surface = p.material;
    return p;
}

// The switch has no default, so a compiler that checks enum switches can point out a newly added
// kind. Shelf breaks out to the final return, which also answers for a value outside the enum. The
// other lookups here follow the same pattern.
ColorSpec accentColorSpec(DropActionKind kind) {
    switch (kind) {
    case DropActionKind::cutout:
        return colors::kCutoutAccent;
    case DropActionKind::compress:
        return colors::kCompressAccent;
    case DropActionKind::beautify:
        return colors::kBeautifyAccent;
    case DropActionKind::smartRename:
        return colors::kRenameAccent;
    case DropActionKind::shelf:
        break;
    }
    return colors::kShelfAccent;
}

QColor accentColor(DropActionKind kind) {
    return toQColor(accentColorSpec(kind));
}

QColor inkOnAccent() {
    return toQColor(colors::kInkOnAccent);
}

// Chooses by this palette's own scheme, not the theme's, so a notch palette gives the on-dark text
// colours even while the desktop is light.
QColor IslandPalette::accentText(DropActionKind kind) const {
    const bool dark = scheme == ColorScheme::dark;
    switch (kind) {
    case DropActionKind::cutout:
        return toQColor(dark ? colors::kCutoutTextOnDark : colors::kCutoutTextOnLight);
    case DropActionKind::compress:
        return toQColor(dark ? colors::kCompressTextOnDark : colors::kCompressTextOnLight);
    case DropActionKind::beautify:
        return toQColor(dark ? colors::kBeautifyTextOnDark : colors::kBeautifyTextOnLight);
    case DropActionKind::smartRename:
        return toQColor(dark ? colors::kRenameTextOnDark : colors::kRenameTextOnLight);
    case DropActionKind::shelf:
        break;
    }
    return toQColor(dark ? colors::kShelfTextOnDark : colors::kShelfTextOnLight);
}

QString symbolName(DropActionKind kind) {
    switch (kind) {
    case DropActionKind::cutout:
        return QStringLiteral("scissors");
    case DropActionKind::compress:
        return QStringLiteral("arrow.down.right.and.arrow.up.left");
    case DropActionKind::beautify:
        return QStringLiteral("sparkles");
    case DropActionKind::smartRename:
        return QStringLiteral("text.viewfinder");
    case DropActionKind::shelf:
        break;
    }
    return QStringLiteral("tray.full.fill");
}

QString bannerSymbolName(BannerTone tone) {
    switch (tone) {
    case BannerTone::success:
        return QStringLiteral("checkmark.circle.fill");
    case BannerTone::warning:
        return QStringLiteral("exclamationmark.triangle.fill");
    case BannerTone::info:
        break;
    }
    return QStringLiteral("info.circle.fill");
}

QColor bannerColor(BannerTone tone, const IslandPalette& palette) {
    switch (tone) {
    case BannerTone::success:
        return palette.green;
    case BannerTone::warning:
        return palette.orange;
    case BannerTone::info:
        break;
    }
    return palette.blue;
}

namespace {

// A function-local static is built on first use, so the family can be set or read at any point of
// start-up. The returned reference is what setIslandFontFamily() writes through.
QString& pinnedFamily() {
    static QString family;
    return family;
}

// A pinned family takes the place of the desktop's font, so the result no longer depends on the
// desktop. The system font is asked for only when an application exists, because the font database
// needs one.
QStringList fontFamilies() {
    QStringList families;
    if (!pinnedFamily().isEmpty()) {
        families << pinnedFamily();
    } else if (QGuiApplication::instance() != nullptr) {
        families << QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }
    for (const char* fallback : {"Noto Sans", "Cantarell", "DejaVu Sans", "Noto Sans CJK SC"}) {
        const QString name = QString::fromLatin1(fallback);
        // Keeps a family from being listed twice: if the desktop's font is Noto Sans, the list
        // starts with it and goes on with Cantarell.
        if (!families.contains(name)) {
            families << name;
        }
    }
    return families;
}

QFont::Weight qtWeight(FontWeight weight) {
    switch (weight) {
    case FontWeight::medium:
        return QFont::Medium;
    case FontWeight::semibold:
        return QFont::DemiBold;
    case FontWeight::bold:
        return QFont::Bold;
    case FontWeight::regular:
        break;
    }
    return QFont::Normal;
}

} // namespace

QFont islandFont(double pixelSize, FontWeight weight) {
    QFont font;
    font.setFamilies(fontFamilies());
    // Rounds to the nearest whole pixel, so 12.4 gives 12 and 12.5 gives 13. The floor of 1
    // matters because Qt rejects a pixel size of zero or less.
    font.setPixelSize(std::max(1, static_cast<int>(pixelSize + 0.5)));
    font.setWeight(qtWeight(weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// Takes effect from the next islandFont() call; fonts already handed out keep their families.
void setIslandFontFamily(const QString& family) {
    pinnedFamily() = family;
}

// The first call must come after the application object exists, because the constructor runs once
// and attaches to the application at that moment. As its child, the theme is deleted along with
// it.
IslandTheme& IslandTheme::instance() {
    static IslandTheme* theme = new IslandTheme; // lives as long as the application object
    return *theme;
}

IslandTheme::IslandTheme() {
    QCoreApplication* app = QCoreApplication::instance();
    setParent(app);
    if (app != nullptr) {
        app->installEventFilter(this);
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this, [this] { refresh(); });
#endif
    // Replaces the light default with the real scheme. A signal emitted here reaches nobody, since
    // instance() has not yet returned the object to connect to.
    refresh();
}

bool IslandTheme::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application is offered other objects' events as well, so checking the
    // receiver limits this to the application's own palette change. The event is then passed on,
    // not consumed.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
        refresh();
    }
    return QObject::eventFilter(watched, event);
}

// Compares the effective scheme before and after. With an override set, desktopScheme_ still
// follows the desktop but no signal goes out, and the current value is ready when the override is
// lifted.
void IslandTheme::refresh() {
    const ColorScheme before = scheme();
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    const Qt::ColorScheme reported = QGuiApplication::styleHints()->colorScheme();
    if (reported != Qt::ColorScheme::Unknown) {
        desktopScheme_ = reported == Qt::ColorScheme::Dark ? ColorScheme::dark : ColorScheme::light;
    } else
#endif
    {
        // Runs when Qt reports Unknown, and unconditionally on Qt before 6.5, where the else above
        // is compiled out. A window lightness of 0.2 against text at 0.9 means dark; equal values
        // count as light.
        const QPalette palette = QGuiApplication::palette();
        desktopScheme_ =
            palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF()
                ? ColorScheme::dark
                : ColorScheme::light;
    }
    if (scheme() != before) {
        emit schemeChanged(scheme());
    }
}

void IslandTheme::setBlurBehind(bool blurBehind) {
    if (blurBehind == blurBehind_) {
        return;
    }
    blurBehind_ = blurBehind;
    // The scheme is the same, but the material's opacity is not, and this signal is what makes
    // listeners repaint. The field is set first so that palette() already gives the new material
    // inside their handlers.
    emit schemeChanged(scheme());
}

// An empty optional hands control back to the desktop. On a light desktop, setting dark emits dark
// and clearing it emits light; setting light emits nothing.
void IslandTheme::setSchemeOverride(std::optional<ColorScheme> scheme) {
    const ColorScheme before = this->scheme();
    override_ = scheme;
    if (this->scheme() != before) {
        emit schemeChanged(this->scheme());
    }
}

} // namespace quillory::island

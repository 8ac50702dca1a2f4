// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShellTheme.h"

#include <QWidget>

namespace quillory::shell {

// Builds the shell windows' colours for a light or dark scheme and turns them into a QPalette for
// Qt's own widgets. shellPalette() adds three opaque backgrounds to the island's colours;
// qtPalette() maps the result to Qt's roles, flattening some colours on the way.
// followAppearance() ties this to a window, applying the palette at once and again at each scheme
// change. Code that paints by hand can ask currentShellPalette(), which reads the theme's scheme
// at the time of the call.
ShellPalette shellPalette(island::ColorScheme scheme) {
    ShellPalette palette;
    palette.island = island::paletteFor(scheme);
    if (scheme == island::ColorScheme::dark) {
        palette.windowBackground = QColor(30, 30, 33);
        palette.groupBackground = QColor(43, 43, 47);
        palette.controlBackground = QColor(64, 64, 70);
    } else {
        palette.windowBackground = QColor(240, 240, 243);
        palette.groupBackground = QColor(255, 255, 255);
        palette.controlBackground = QColor(255, 255, 255);
    }
    return palette;
}

ShellPalette currentShellPalette() {
    return shellPalette(island::IslandTheme::instance().scheme());
}

QPalette qtPalette(const ShellPalette& palette) {
    const island::IslandPalette& p = palette.island;
    QPalette qt;
    const auto solid = [&](const QColor& color) {
        // Qt's own painters do not blend text colours with the background: flatten translucent ones.
        const double a = color.alphaF();
        // The group background stands in for whatever lies beneath. White at opacity 0.25 over the
        // dark group (43, 43, 47) gives 255 * 0.25 + 43 * 0.75 = 96 for red and green and 99 for
        // blue. The result is opaque, and an opaque colour comes out unchanged.
        const QColor& under = palette.groupBackground;
        return QColor::fromRgbF(static_cast<float>(color.redF() * a + under.redF() * (1 - a)),
                                static_cast<float>(color.greenF() * a + under.greenF() * (1 - a)),
                                static_cast<float>(color.blueF() * a + under.blueF() * (1 - a)));
    };
    // Both groups get the same colours, so a window looks no different when it loses activation.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        qt.setColor(group, QPalette::Window, palette.windowBackground);
        qt.setColor(group, QPalette::WindowText, p.primary);
        qt.setColor(group, QPalette::Base, palette.groupBackground);
        qt.setColor(group, QPalette::AlternateBase, palette.windowBackground);
        qt.setColor(group, QPalette::Text, p.primary);
        qt.setColor(group, QPalette::PlaceholderText, solid(p.secondary));
        qt.setColor(group, QPalette::Button, palette.groupBackground);
        qt.setColor(group, QPalette::ButtonText, p.primary);
        qt.setColor(group, QPalette::Highlight, p.accent);
        qt.setColor(group, QPalette::HighlightedText, Qt::white);
        qt.setColor(group, QPalette::ToolTipBase, palette.groupBackground);
        qt.setColor(group, QPalette::ToolTipText, p.primary);
        // On the dark group 130 raises (43, 43, 47) to about (56, 56, 61); on the light one white
        // stays white.
        qt.setColor(group, QPalette::Light, palette.groupBackground.lighter(130));
        qt.setColor(group, QPalette::Midlight, palette.groupBackground.lighter(110));
        qt.setColor(group, QPalette::Mid, solid(p.overlayAt(0.25)));
        qt.setColor(group, QPalette::Dark, solid(p.overlayAt(0.4)));
        qt.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
        qt.setColor(group, QPalette::Link, p.accent);
    }
    const QColor disabledText = solid(p.secondary);
    qt.setColor(QPalette::Disabled, QPalette::Window, palette.windowBackground);
    qt.setColor(QPalette::Disabled, QPalette::Base, palette.groupBackground);
    qt.setColor(QPalette::Disabled, QPalette::Button, palette.groupBackground);
    qt.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    qt.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    qt.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    // A grey overlay replaces the accent, so a selection in a disabled control does not look
    // active.
    qt.setColor(QPalette::Disabled, QPalette::Highlight, solid(p.overlayAt(0.3)));
    return qt;
}

void followAppearance(QWidget* window) {
    window->setPalette(qtPalette(currentShellPalette()));
    // The signal reports changes only, hence the direct call before it. Passing the window as
    // context ends the connection when the window is destroyed, so the captured pointer is not
    // used afterwards. Each call adds another connection, so one call per window is enough.
    QObject::connect(&island::IslandTheme::instance(), &island::IslandTheme::schemeChanged, window,
                     [window](island::ColorScheme scheme) {
                         // Uses the scheme the signal carries, so the result does not depend on
                         // what the theme returns at that moment.
                         window->setPalette(qtPalette(shellPalette(scheme)));
                         window->update();
                     });
}

} // namespace quillory::shell

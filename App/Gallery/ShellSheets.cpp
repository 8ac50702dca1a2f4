// SPDX-License-Identifier: GPL-3.0-or-later
#include "GallerySheets.h"

#include "Autostart.h"
#include "IslandScene.h"
#include "Toolkit/IslandTheme.h"
#include "OnboardingView.h"
#include "SettingsView.h"
#include "ShellTheme.h"
#include "TrayMenuEntries.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>

namespace quillory::gallery {
namespace {

using island::ColorScheme;
using island::IslandTheme;

// This becomes the last part of each state name below, so changing it renames the pictures.
const char* schemeName(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? "dark" : "light";
}

// Paints a window-sized widget as its window would show it.
void paintWidget(QPainter& painter, QWidget& widget) {
    // The canvas starts transparent, so the widget's own background has to be asked for along with
    // its children.
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
}

} // namespace

// Each scheme is set as an override before its views are built, and each state gets fresh objects.
// A state the filter rejects is skipped before anything is built for it.
void renderShellSheets(Gallery& gallery) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        IslandTheme::instance().setSchemeOverride(scheme);
        const QString suffix = QString::fromLatin1(schemeName(scheme));

        if (gallery.wants(QStringLiteral("shell-settings-") + suffix)) {
            scenes::IslandScene scene;
            NullAutostart autostart;
            shell::SettingsView view(scene.state(), autostart, QStringLiteral("0.1.0"), {});
            // In logical pixels: the picture is 520×560 at ratio 1 and 1040×1120 at ratio 2.
            view.resize(520, 560);
            shell::followAppearance(&view);
            // With this attribute show() still runs the show and layout handling, but no window
            // appears on the screen.
            view.setAttribute(Qt::WA_DontShowOnScreen);
            view.show();
            gallery.sheet(QStringLiteral("shell-settings-") + suffix, view.size(),
                          [&](QPainter& p) { paintWidget(p, view); });
        }

        // The lesson at each of its steps: nothing going on, a drag, the island open during it, a new card.
        struct Step {
            // The middle of the state name, as in "shell-onboarding-wiggle-light".
            const char* name;
            bool dragging;
            bool islandShown;
            bool newCard;
        };
        for (const Step& step : {Step{"pickup", false, false, false}, Step{"wiggle", true, false, false},
                                 Step{"drop", true, true, false}, Step{"done", false, false, true}}) {
            const QString state =
                QStringLiteral("shell-onboarding-%1-%2").arg(QLatin1String(step.name), suffix);
            if (!gallery.wants(state)) {
                continue;
            }
            scenes::IslandScene scene;
            shell::OnboardingView view(
                scene.state(), [] {}, ThreadPool::shared());
            view.resize(640, 540);
            shell::followAppearance(&view);
            view.setAttribute(Qt::WA_DontShowOnScreen);
            view.show();
            // The sample is drawn on a pool thread; wait for it with a bound.
            QElapsedTimer timer;
            timer.start();
            // Events are handled here so that this thread can receive the result. After 20 seconds
            // the sheet is drawn with whatever the view has by then.
            while (view.isLoadingSample() && timer.elapsed() < 20000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            }
            // This comes before doneCompress() below, so the card of the "done" step is not among
            // the initial ones.
            view.recordInitialCards();
            scene.state().setFileDragActive(step.dragging);
            scene.state().setIslandShown(step.islandShown);
            if (step.newCard) {
                scene.doneCompress();
            }
            scene.settle();
            // Let the step's animations end.
            timer.restart();
            // These 800 ms are real time, since no manual clock is set up here, and events must
            // keep running for the view to move on.
            while (timer.elapsed() < 800) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            }
            gallery.sheet(state, view.size(), [&](QPainter& p) { paintWidget(p, view); });
        }

        // The tray icon's menu, as Qt draws it where the panel shows it.
        for (const bool paused : {false, true}) {
            const QString state =
                QStringLiteral("shell-menu-%1-%2")
                    .arg(paused ? QStringLiteral("paused") : QStringLiteral("running"), suffix);
            if (!gallery.wants(state)) {
                continue;
            }
            QMenu menu;
            menu.setPalette(shell::qtPalette(shell::currentShellPalette()));
            for (const shell::TrayMenuEntry& entry : shell::trayMenuEntries(paused)) {
                if (entry.isSeparator()) {
                    menu.addSeparator();
                } else {
                    menu.addAction(entry.title);
                }
            }
            menu.setAttribute(Qt::WA_DontShowOnScreen);
            // The menu is not shown, so its size has to be computed from its entries before
            // menu.size() is read for the canvas.
            menu.adjustSize();
            gallery.sheet(state, menu.size(), [&](QPainter& p) { paintWidget(p, menu); });
        }
    }
    // Drops the override; otherwise the dark scheme, last in the loop, would stay forced after the
    // call.
    IslandTheme::instance().setSchemeOverride(std::nullopt);
}

} // namespace quillory::gallery

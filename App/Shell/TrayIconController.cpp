// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrayIconController.h"

#include "AppState.h"
#include "Toolkit/Glyphs.h"
#include "ShellTexts.h"
#include "ShellTheme.h"
#include "TriggerPause.h"
#include "WindowPresenter.h"

#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace quillory::shell {

TrayIconController::TrayIconController(AppState& state, WindowPresenter& windows, Actions actions,
                                       QObject* parent)
    : QObject(parent), state_(state), windows_(windows), actions_(std::move(actions)),
      clock_([] { return std::chrono::system_clock::now(); }), menu_(std::make_unique<QMenu>()),
      tray_(std::make_unique<QSystemTrayIcon>(makeIcon(false))) {
    menu_->setPalette(qtPalette(currentShellPalette()));
    tray_->setToolTip(texts::applicationName());
    tray_->setContextMenu(menu_.get());
    connect(menu_.get(), &QMenu::aboutToShow, this, &TrayIconController::rebuildMenu);
    connect(&state_, &AppState::preferencesChanged, this, &TrayIconController::rebuildMenu);
    // A plain click opens the menu too, as the one thing the icon offers.
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && !menu_->isVisible()) {
            menu_->popup(QCursor::pos());
        }
    });
    rebuildMenu();
    tray_->show();
}

TrayIconController::~TrayIconController() {
    tray_->hide();
}

void TrayIconController::setClock(std::function<Date()> clock) {
    clock_ = std::move(clock);
    rebuildMenu();
}

namespace {

// The paused look: the icon faded and without colour, with a pause sign (two bars on a dark disc ringed in
// white, which reads on light and dark panels alike) over its lower right corner.
QImage pausedLook(const QImage& running) {
    QImage image = running.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel) * 11 / 20;
            const int grey = qGray(pixel) * 11 / 20; // premultiplied with the new alpha, as the pixel was
            line[x] = qRgba(grey, grey, grey, alpha);
        }
    }
    const double size = image.width();
    const double diameter = size * 0.58;
    const QRectF disc(size - diameter, size - diameter, diameter, diameter);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double ring = std::max(1.0, size / 22);
    painter.setPen(QPen(Qt::white, ring));
    painter.setBrush(QColor(40, 40, 44));
    painter.drawEllipse(disc.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    const double bar = diameter * 0.16;
    const double height = diameter * 0.46;
    const QPointF centre = disc.center();
    painter.drawRect(QRectF(centre.x() - bar * 1.5, centre.y() - height / 2, bar, height));
    painter.drawRect(QRectF(centre.x() + bar * 0.5, centre.y() - height / 2, bar, height));
    return image;
}

} // namespace

QIcon TrayIconController::makeIcon(bool paused) {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QImage running = island::renderAppIcon(size);
        icon.addPixmap(QPixmap::fromImage(paused ? pausedLook(running) : running));
    }
    return icon;
}

void TrayIconController::rebuildMenu() {
    const bool paused = state_.preferences().triggersArePaused(clock_());
    // A paused icon looks paused: the drag triggers are off, and the tray is where that shows.
    if (paused != builtPaused_) {
        tray_->setIcon(makeIcon(paused));
        tray_->setToolTip(paused ? texts::pausedToolTip() : texts::applicationName());
    }
    builtPaused_ = paused;
    entries_ = trayMenuEntries(builtPaused_);
    menu_->clear();
    for (const TrayMenuEntry& entry : entries_) {
        if (entry.isSeparator()) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(entry.title);
        const TrayMenuCommand command = *entry.command;
        // Performed after the menu has finished with the action: a command that changes the preferences
        // rebuilds the menu, which deletes the action.
        connect(action, &QAction::triggered, this, [this, command] {
            QMetaObject::invokeMethod(
                this, [this, command] { perform(command); }, Qt::QueuedConnection);
        });
    }
    Q_EMIT menuRebuilt();
}

void TrayIconController::perform(TrayMenuCommand command) {
    switch (command) {
    case TrayMenuCommand::showIsland:
        if (actions_.showIsland) {
            actions_.showIsland();
        }
        break;
    case TrayMenuCommand::togglePause:
        setTriggersPaused(state_, !builtPaused_, clock_());
        break;
    case TrayMenuCommand::showDemo:
        windows_.showOnboarding();
        break;
    case TrayMenuCommand::showSettings:
        windows_.showSettings();
        break;
    case TrayMenuCommand::quit:
        if (actions_.quit) {
            actions_.quit();
        }
        break;
    }
}

} // namespace quillory::shell

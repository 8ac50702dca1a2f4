// SPDX-License-Identifier: GPL-3.0-or-later
#include "Windows/IslandPanel.h"

#include "Toolkit/IslandBackground.h"
#include "PreviewPresenting.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWindow>

namespace quillory::island {

namespace {

// Room for the drop shadow around the island: only where a compositor blends it, and only where the window's
// input shape keeps that room from taking clicks (not under Xwayland, where the island goes without).
QMargins shadowRoom(bool translucent) {
    return translucent && inputShapesHonoured() ? IslandBackground::shadowMargins() : QMargins();
}

} // namespace

IslandPanel::IslandPanel() : NonActivatingPanel(Input::keyboardWhenClicked) {
    margins_ = shadowRoom(isTranslucent());
    setFrameExtents(margins_);
    setFocusPolicy(Qt::ClickFocus);
    setAcceptDrops(true);
    // Presses and keys anywhere in the window pass through here first (the content's own widgets would
    // otherwise take them).
    qApp->installEventFilter(this);
}

IslandPanel::~IslandPanel() {
    if (qApp != nullptr) {
        qApp->removeEventFilter(this);
    }
}

void IslandPanel::togglePreview() {
    if (preview_ == nullptr) {
        return;
    }
    preview_->toggle(previewURLs, screen());
}

QRect IslandPanel::islandFrame() const {
    return geometry().marginsRemoved(margins_);
}

void IslandPanel::setIslandFrame(const QRect& frame) {
    const QRect window = frame.marginsAdded(margins_);
    if (window != geometry()) {
        setGeometry(window);
    }
}

void IslandPanel::compositingChanged(bool translucent) {
    // The island stays where it is; only the room for its shadow comes or goes around it.
    const QRect frame = islandFrame();
    margins_ = shadowRoom(translucent);
    setFrameExtents(margins_);
    setGeometry(frame.marginsAdded(margins_));
    emit lookChanged(translucent);
    if (content_ != nullptr) {
        content_->setGeometry(rect());
    }
    NonActivatingPanel::compositingChanged(translucent);
}

void IslandPanel::setShadow(bool shadow) {
    if (shadow == shadow_) {
        return;
    }
    shadow_ = shadow;
    emit shadowChanged(shadow_);
    invalidateShadow();
}

void IslandPanel::invalidateShadow() {
    if (content_ != nullptr && !margins_.isNull()) {
        content_->update();
    }
}

void IslandPanel::setContentView(QWidget* view) {
    if (content_ == view) {
        return;
    }
    delete content_;
    content_ = view;
    if (content_ != nullptr) {
        content_->setParent(this);
        content_->setGeometry(rect());
        content_->show();
    }
}

bool IslandPanel::hasKeyboard() const {
    return isActiveWindow();
}

void IslandPanel::setVisible(bool visible) {
    // Before the window goes: once it is unmapped, X hands the focus to no one in particular.
    if (!visible) {
        giveBackKeyboard();
    }
    NonActivatingPanel::setVisible(visible);
}

void IslandPanel::leaveEvent(QEvent* event) {
    giveBackKeyboard();
    NonActivatingPanel::leaveEvent(event);
}

void IslandPanel::resizeEvent(QResizeEvent* event) {
    NonActivatingPanel::resizeEvent(event);
    if (content_ != nullptr) {
        // The content sets the window's shapes from the island's outline.
        content_->setGeometry(rect());
    }
}

bool IslandPanel::isInsideThisWindow(QObject* object) const {
    if (object == nullptr || !object->isWidgetType()) {
        return false;
    }
    return static_cast<QWidget*>(object)->window() == this;
}

void IslandPanel::takeKeyboard() {
    if (isActiveWindow() || !isVisible()) {
        return;
    }
    keyboardReturn_.remember(static_cast<std::uint32_t>(winId()));
    // For an override-redirect window Qt sets the X input focus directly.
    activateWindow();
    setFocus(Qt::MouseFocusReason);
}

void IslandPanel::giveBackKeyboard() {
    if (windowHandle() == nullptr || !windowHandle()->handle()) {
        return;
    }
    keyboardReturn_.giveBack(static_cast<std::uint32_t>(winId()));
}

bool IslandPanel::handleKey(QKeyEvent* event) {
    // A held key acts once: its repeats are swallowed.
    switch (event->key()) {
    case Qt::Key_Escape:
        if (onEscape && !event->isAutoRepeat()) {
            onEscape();
        }
        return true;
    case Qt::Key_Space: // with any modifier: shift-space toggles the preview as well
        if (!event->isAutoRepeat()) {
            togglePreview();
        }
        return true;
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return false; // may be the start of shift-space
    default:
        // Typing meant for another program: the keyboard goes back to it for the keys that follow (this
        // one takes its normal course, which on the island is nowhere).
        giveBackKeyboard();
        return false;
    }
}

bool IslandPanel::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        if (isInsideThisWindow(watched) && handleKey(static_cast<QKeyEvent*>(event))) {
            return true;
        }
        break;
    default:
        break;
    }
    return NonActivatingPanel::eventFilter(watched, event);
}

} // namespace quillory::island

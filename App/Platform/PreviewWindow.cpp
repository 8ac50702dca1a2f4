// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreviewWindow.h"

#include "FileTypeIcon.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace quillory {
namespace {

// Look of the window (points).
constexpr double kScreenShare = 0.7; // of the available screen area, each way
constexpr int kMinimumWidth = 480;
constexpr int kMinimumHeight = 360;
constexpr double kMargin = 28;     // around the picture
constexpr double kNameHeight = 44; // the band below the picture holding the name
constexpr int kNamePixelSize = 15;
constexpr int kIconSide = 128;       // the type icon while there is no picture
constexpr double kChevronSize = 14;  // half-height of an arrow
constexpr double kChevronInset = 12; // from the window's side to the arrow's tip
constexpr double kChevronWidth = 3;
// Small pictures (an icon, a small GIF) are enlarged to fit, up to this many times their own size; from twice
// on their pixels stay crisp squares, as picture viewers show them.
constexpr double kMaximumUpscale = 4;
constexpr double kCrispFromScale = 2;
const QColor kBackground(0x1e, 0x1e, 0x22);
const QColor kBorder(0x3a, 0x3a, 0x40);
const QColor kNameColour(0xee, 0xee, 0xf0);
const QColor kChevronColour(0xee, 0xee, 0xf0, 0xb0);

} // namespace

// Above every other window, the island included: the island stacks above managed windows, so the preview
// bypasses the window manager as well and is raised after it. It takes the keyboard when it opens and, since
// no window manager would let it be moved or closed, goes away when another window takes the keyboard.
PreviewWindow::PreviewWindow(ThumbnailLoader& loader)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::BypassWindowManagerHint),
      loader_(loader) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
}

void PreviewWindow::present(const std::vector<std::filesystem::path>& urls, int index, QScreen* screen) {
    if (urls.empty()) {
        hide();
        return;
    }
    items_ = urls;
    index_ = std::clamp(index, 0, static_cast<int>(items_.size()) - 1);
    QScreen* target = screen != nullptr ? screen : QGuiApplication::primaryScreen();
    if (target != nullptr) {
        const QRect available = target->availableGeometry();
        const QSize size(std::max(kMinimumWidth, static_cast<int>(available.width() * kScreenShare)),
                         std::max(kMinimumHeight, static_cast<int>(available.height() * kScreenShare)));
        setScreen(target);
        setGeometry(QRect(available.center() - QPoint(size.width() / 2, size.height() / 2), size));
    }
    loadCurrent();
    hadKeyboard_ = false;
    if (!isVisible()) {
        keyboardReturn_.remember(static_cast<std::uint32_t>(winId()));
    }
    QWidget::show();
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}

void PreviewWindow::setVisible(bool visible) {
    // Before the window goes: once it is unmapped, X hands the focus to no one in particular.
    if (!visible && windowHandle() != nullptr && windowHandle()->handle() != nullptr) {
        keyboardReturn_.giveBack(static_cast<std::uint32_t>(winId()));
    }
    QWidget::setVisible(visible);
}

QRectF PreviewWindow::pictureRect(QSize pixels, qreal ratio, const QRectF& area) {
    // Fitted into the area; a small picture grows, at most kMaximumUpscale times its own size.
    const QSizeF natural(std::max(1, pixels.width()) / ratio, std::max(1, pixels.height()) / ratio);
    const double scale =
        std::min({kMaximumUpscale, area.width() / natural.width(), area.height() / natural.height()});
    const QSizeF drawn = natural * scale;
    return {area.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn};
}

void PreviewWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange) {
        return;
    }
    if (isActiveWindow()) {
        hadKeyboard_ = true;
    } else if (hadKeyboard_ && isVisible()) {
        hadKeyboard_ = false;
        ticket_.reset();
        hide();
    }
}

void PreviewWindow::step(int delta) {
    if (items_.empty()) {
        return;
    }
    const int next = std::clamp(index_ + delta, 0, static_cast<int>(items_.size()) - 1);
    if (next != index_) {
        index_ = next;
        loadCurrent();
    }
}

QRectF PreviewWindow::pictureArea() const {
    return QRectF(kMargin, kMargin, width() - 2 * kMargin, height() - 2 * kMargin - kNameHeight);
}

int PreviewWindow::wantedEdge() const {
    const QRectF area = pictureArea();
    return std::max(1,
                    static_cast<int>(std::ceil(std::max(area.width(), area.height()) * devicePixelRatioF())));
}

// A picture is asked for in steps of this many pixels: a window being resized asks again only when it
// passes the picture it has, not at every pixel (a smaller window scales the larger picture down).
constexpr int kEdgeStep = 256;

void PreviewWindow::loadCurrent(bool keepShown) {
    if (!keepShown) {
        picture_.reset();
    }
    ticket_.reset();
    update();
    if (items_.empty()) {
        return;
    }
    requestedEdge_ = (wantedEdge() + kEdgeStep - 1) / kEdgeStep * kEdgeStep;
    ticket_ = loader_.load(items_[static_cast<std::size_t>(index_)], requestedEdge_,
                           [this](const std::optional<QImage>& image) {
                               picture_ = image;
                               update();
                           });
}

void PreviewWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!items_.empty() && wantedEdge() > requestedEdge_) {
        loadCurrent(true);
    }
}

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        step(-1);
        return;
    case Qt::Key_Right:
        step(1);
        return;
    case Qt::Key_Space:
    case Qt::Key_Escape:
        ticket_.reset();
        hide();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void PreviewWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), kBackground);
    painter.setPen(QPen(kBorder, 1));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    if (items_.empty()) {
        return;
    }
    const std::filesystem::path& item = items_[static_cast<std::size_t>(index_)];
    const QRectF area = pictureArea();
    if (picture_ && !picture_->isNull()) {
        const QRectF target = pictureRect(picture_->size(), devicePixelRatioF(), area);
        const double scale = target.width() * devicePixelRatioF() / std::max(1, picture_->width());
        painter.setRenderHint(QPainter::SmoothPixmapTransform, scale < kCrispFromScale);
        painter.drawImage(target, *picture_);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    } else {
        const QPixmap icon = fileTypeIcon(item, kIconSide, devicePixelRatioF());
        painter.drawPixmap(area.center() - QPointF(kIconSide / 2.0, kIconSide / 2.0), icon);
    }
    QFont font = painter.font();
    font.setPixelSize(kNamePixelSize);
    painter.setFont(font);
    painter.setPen(kNameColour);
    const QRectF nameBand(kMargin, height() - kMargin - kNameHeight, width() - 2 * kMargin, kNameHeight);
    const QString name = QString::fromStdString(item.filename().string());
    painter.drawText(
        nameBand, Qt::AlignCenter,
        painter.fontMetrics().elidedText(name, Qt::ElideMiddle, static_cast<int>(nameBand.width())));
    const auto chevron = [&](bool left) {
        const double tip = left ? kChevronInset : width() - kChevronInset;
        const double back = left ? tip + kChevronSize * 0.6 : tip - kChevronSize * 0.6;
        const double middle = area.center().y();
        QPainterPath path;
        path.moveTo(back, middle - kChevronSize);
        path.lineTo(tip, middle);
        path.lineTo(back, middle + kChevronSize);
        painter.setPen(QPen(kChevronColour, kChevronWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    };
    if (index_ > 0) {
        chevron(true);
    }
    if (index_ + 1 < static_cast<int>(items_.size())) {
        chevron(false);
    }
}

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
#include "Views/DragOutSourceView.h"

#include "Toolkit/IslandMetrics.h"

#include "ImageFileName.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace quillory::island {

namespace {

// Turns a press on a result into either a click or an outgoing file drag, and tells a process-wide
// hook how that drag proceeds. The press is held in pressedAt_: a move past the threshold consumes
// it and starts the drag, while a release that still finds it is the click. startDrag then stays
// in the drag's nested loop while a timer reports pointer movement. Hook, runner, poll interval
// and dragging flag are statics shared by all instances, so a second drag is refused while one
// runs.
DragOutSourceView::SessionHook& hookSlot() {
    static DragOutSourceView::SessionHook hook;
    return hook;
}

DragOutSourceView::DragRunner& runnerSlot() {
    static DragOutSourceView::DragRunner runner;
    return runner;
}

int& pollInterval() {
    static int interval = DragOutSourceView::kPollIntervalMs;
    return interval;
}

bool& draggingFlag() {
    static bool dragging = false;
    return dragging;
}

void report(DragSessionPhase phase, QPoint position) {
    // A copy: the hook may replace itself while it runs.
    if (const DragOutSourceView::SessionHook hook = hookSlot()) {
        hook(phase, position);
    }
}

} // namespace

DragOutSourceView::DragOutSourceView(IslandViewServices services, QWidget* parent)
    : QWidget(parent), services_(services) {
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::OpenHandCursor);
}

void DragOutSourceView::setSessionHook(SessionHook hook) {
    hookSlot() = std::move(hook);
}

void DragOutSourceView::setDragRunner(DragRunner runner) {
    runnerSlot() = std::move(runner);
}

void DragOutSourceView::setPollInterval(int milliseconds) {
    // A negative interval is raised to 0: -5 polls just as 0 does.
    pollInterval() = std::max(0, milliseconds);
}

QObject* DragOutSourceView::dragSourceObject() {
    // The object belongs to the application. The QPointer turns null if it is destroyed, so the
    // next call makes a new one instead of returning a dangling pointer.
    static QPointer<QObject> source;
    if (source.isNull()) {
        source = new QObject(QCoreApplication::instance());
        source->setObjectName(QStringLiteral("quillory-drag-out-source"));
    }
    return source;
}

bool DragOutSourceView::isDragging() {
    return draggingFlag();
}

void DragOutSourceView::cancelDrag() {
    // QDrag::cancel takes no drag as argument, so the flag limits it to drags started here.
    if (draggingFlag()) {
        QDrag::cancel();
    }
}

void DragOutSourceView::setURLs(std::vector<std::filesystem::path> urls) {
    // Setting the same list again keeps the running requests. A different one drops them and lets
    // the next enter or press ask for the new pile.
    if (urls != urls_) {
        prefetch_.clear();
        prefetched_ = false;
    }
    urls_ = std::move(urls);
    if (urls_.empty()) {
        // Without files a held press is forgotten too, so its release does not call onClick.
        pressedAt_.reset();
    }
}

std::vector<std::filesystem::path> DragOutSourceView::pileFiles() const {
    std::vector<std::filesystem::path> files;
    // The depth counts files before the image test. With a depth of 3 and a second file that is no
    // image, the result is the first and third; the fourth is not pulled in.
    const std::size_t depth = std::min<std::size_t>(urls_.size(), dragOut::kItemOffsetMaximumSteps + 1);
    for (std::size_t i = 0; i < depth; ++i) {
        if (isImageFileName(urls_[i])) {
            files.push_back(urls_[i]);
        }
    }
    return files;
}

void DragOutSourceView::prefetchPile() {
    if (prefetched_ || services_.thumbnails == nullptr) {
        return;
    }
    // Set before the loop, so an enter followed by a press asks once, even when no file in the
    // pile is an image.
    prefetched_ = true;
    for (const std::filesystem::path& file : pileFiles()) {
        // The callback discards the picture; the request is kept in prefetch_ to stay alive, and a
        // null one is not stored.
        if (!services_.thumbnails->cached(file, dragOut::kPictureEdge)) {
            if (auto request =
                    services_.thumbnails->load(file, dragOut::kPictureEdge, [](std::optional<QImage>) {})) {
                prefetch_.push_back(std::move(request));
            }
        }
    }
}

void DragOutSourceView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    prefetchPile();
}

bool DragOutSourceView::exceedsDragThreshold(QPointF from, QPointF to) {
    const QPointF d = to - from;
    // Comparing squares saves the root, and the limit itself is not enough: a move of (4, 0) gives
    // 16 and stays a press, (3, 3) gives 18 and drags.
    return d.x() * d.x() + d.y() * d.y() > dragOut::kStartDistanceSquared;
}

void DragOutSourceView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressedAt_ = event->position();
    prefetchPile();
}

void DragOutSourceView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_ || urls_.empty() || !exceedsDragThreshold(*pressedAt_, event->position())) {
        return;
    }
    pressedAt_.reset(); // the release that ends this drag is no click
    startDrag();
}

void DragOutSourceView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Read before the reset, and reset before the callback, so onClick runs with no press pending.
    const bool click = pressedAt_.has_value();
    pressedAt_.reset();
    if (click && onClick) {
        onClick();
    }
}

void DragOutSourceView::startDrag() {
    if (draggingFlag()) {
        return;
    }
    const std::vector<std::filesystem::path> urls = urls_;
    // The drag is owned by Qt and its source outlives this view, which the card row may remove mid-drag.
    auto* drag = new QDrag(dragSourceObject());
    if (services_.dragOut != nullptr) {
        drag->setMimeData(services_.dragOut->mimeData(urls));
        const DragPicture picture = services_.dragOut->picture(urls, devicePixelRatioF());
        if (!picture.pixmap.isNull()) {
            drag->setPixmap(picture.pixmap);
            drag->setHotSpot(picture.hotSpot);
        }
    } else {
        auto* data = new QMimeData;
        QList<QUrl> uris;
        for (const auto& url : urls) {
            uris << QUrl::fromLocalFile(QString::fromStdString(url.string()));
        }
        data->setUrls(uris);
        drag->setMimeData(data);
    }

    // Raised before "began" and lowered before "ended", so a hook that asks isDragging() gets true
    // for the first and false for the last.
    draggingFlag() = true;
    QPoint last = QCursor::pos();
    report(DragSessionPhase::began, last);
    if (onDragStarted) {
        onDragStarted();
    }
    QTimer poll;
    poll.setInterval(pollInterval());
    // Capturing `last` by reference works because the drag runs within this function and the poll
    // is stopped before the local goes away.
    QObject::connect(&poll, &QTimer::timeout, [&last] {
        const QPoint now = QCursor::pos();
        if (now != last) {
            last = now;
            report(DragSessionPhase::moved, now);
        }
    });
    poll.start();
    // Copy only, for receivers inside and outside the application.
    if (const DragRunner runner = runnerSlot()) {
        runner(*drag, Qt::CopyAction);
        // Qt disposes of the drag itself after exec; a runner need not call exec, so the deletion
        // is scheduled here.
        drag->deleteLater();
    } else {
        drag->exec(Qt::CopyAction, Qt::CopyAction);
    }
    poll.stop();
    draggingFlag() = false;
    // Nothing of this view is touched from here on: it may have been removed during the drag.
    report(DragSessionPhase::ended, QCursor::pos());
}

} // namespace quillory::island

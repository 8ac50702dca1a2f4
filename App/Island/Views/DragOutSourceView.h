// SPDX-License-Identifier: GPL-3.0-or-later
// The drag source laid over a finished card's preview and over the shelf pile: a press that moves more than
// 4 px drags the files out, to another program or back onto a bubble of the island; a press released
// without moving is a click.
//
// The pile that follows the pointer shows the files' pictures from the thumbnails at hand: the pictures of
// the files a pile shows are asked for as soon as the pointer comes over the source (or presses it), so that
// they are there when the drag starts rather than only the first file's, or none.
//
// The drag offers a copy only. Qt runs a drag in a nested event loop without reporting movement, so the
// process-wide session hook hears "began" just before the drag starts, "moved" from a pointer poll about
// every 16 ms while it runs, and "ended" once it is over; the island's controller listens to run its wiggle
// detection and edge approach on drags of the island's own results. The drag's source object is a
// process-wide one, so a drop inside the application recognises an own drag even when the view that began
// it went away meanwhile.
#pragma once

#include "Views/IslandViewServices.h"

#include <QPoint>
#include <QPointF>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class QDrag;

namespace quillory::island {

enum class DragSessionPhase { began = 0, moved = 1, ended = 2 };

class DragOutSourceView final : public QWidget {
    Q_OBJECT
public:
    using SessionHook = std::function<void(DragSessionPhase phase, QPoint globalPosition)>;
    // Runs a prepared drag offering `actions` and answers its outcome; QDrag::exec by default.
    using DragRunner = std::function<Qt::DropAction(QDrag& drag, Qt::DropActions actions)>;

    static constexpr int kPollIntervalMs = 16; // pointer poll while a drag runs, about once a frame

    explicit DragOutSourceView(IslandViewServices services, QWidget* parent = nullptr);

    // The hook of every drag of results in this process (set once by the island's controller).
    static void setSessionHook(SessionHook hook);
    // Replaces how drags run (tests script the nested loop); an empty runner restores QDrag::exec.
    static void setDragRunner(DragRunner runner);
    // The pointer poll's interval while a drag runs (tests poll on every pass of the event loop with 0).
    static void setPollInterval(int milliseconds);
    // The source object of every drag of results (what a drop event reports as its source).
    [[nodiscard]] static QObject* dragSourceObject();
    // A drag of results is running now.
    [[nodiscard]] static bool isDragging();
    // Cancels the drag of results that runs now, as Escape in one of our windows would; nothing otherwise.
    static void cancelDrag();

    [[nodiscard]] const std::vector<std::filesystem::path>& urls() const { return urls_; }
    void setURLs(std::vector<std::filesystem::path> urls);
    std::function<void()> onClick;
    std::function<void()> onDragStarted;

    // A press at `from` becomes a drag at `to`: the squared distance exceeds 16.
    [[nodiscard]] static bool exceedsDragThreshold(QPointF from, QPointF to);

    // The files whose pictures the pile would show (images among the first files; at most the pile's depth).
    [[nodiscard]] std::vector<std::filesystem::path> pileFiles() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void startDrag();
    // Asks for the pile's pictures that are not at hand yet; the requests live until the files change.
    void prefetchPile();

    IslandViewServices services_;
    std::vector<std::filesystem::path> urls_;
    std::optional<QPointF> pressedAt_; // the press that has not yet become a drag
    std::vector<std::unique_ptr<ThumbnailRequest>> prefetch_;
    bool prefetched_ = false;
};

} // namespace quillory::island

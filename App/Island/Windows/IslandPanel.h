// SPDX-License-Identifier: GPL-3.0-or-later
// The island's window. It comes up without taking the focus (the user is dragging out of another program),
// and a click on it leaves the keyboard where it is: the island's keys (Escape, the space bar) reach it while
// the pointer is on it without the keyboard (IslandTriggers takes just those keys for that while). Should it
// be given the keyboard all the same (takeKeyboard), it handles them here too, and gives the keyboard back to
// the window that had it as soon as the pointer leaves the island, the island hides, a key that is not the
// island's own is typed, or the owner asks (a drag out of the island begins, the island folds).
//
// With a compositor the window is larger than the island by the room its drop shadow needs; without one (and
// under Xwayland, which ignores input shapes) the window is exactly the island, cut to its outline where no
// compositor blends it. Either way only the island's visible outline takes
// the pointer and drags (an input shape the content sets): a click or a drag beside it reaches the window
// beneath. A compositor that starts or quits changes the margin at once. Callers place the island with
// setIslandFrame() and never see the margin.
#pragma once

#include "Windows/NonActivatingPanel.h"

#include "KeyboardReturn.h"

#include <QMargins>

#include <filesystem>
#include <functional>
#include <vector>

namespace quillory {
class PreviewPresenting;
}

namespace quillory::island {

class IslandPanel final : public NonActivatingPanel {
    Q_OBJECT
public:
    IslandPanel();
    ~IslandPanel() override;

    // Called for Escape; nothing happens without it.
    std::function<void()> onEscape;
    // The files the preview shows when the space bar opens it.
    std::function<std::vector<std::filesystem::path>()> previewURLs = [] {
        return std::vector<std::filesystem::path>{};
    };

    // The preview the space bar toggles (not owned; none: the space bar does nothing).
    void setPreview(PreviewPresenting* preview) { preview_ = preview; }
    // Closes an open preview; otherwise opens one on previewURLs() when that list is not empty.
    void togglePreview();

    // The island's rectangle in Qt's global coordinates; the window around it adds contentMargins().
    [[nodiscard]] QRect islandFrame() const;
    void setIslandFrame(const QRect& frame);
    // Room for the drop shadow around the island (none without a compositor).
    [[nodiscard]] QMargins contentMargins() const { return margins_; }

    // The drop shadow around the island (drawn by the content within the margins).
    [[nodiscard]] bool hasShadow() const { return shadow_; }
    void setShadow(bool shadow);
    // Draws the shadow anew after the island changed size or look.
    void invalidateShadow();

    // The content filling the window (the island's container view); the panel owns it.
    void setContentView(QWidget* view);

    // Whether the panel holds the keyboard now.
    [[nodiscard]] bool hasKeyboard() const;
    // Takes the keyboard, noting the window that had it.
    void takeKeyboard();
    // Gives the keyboard back to the window that had it, when the panel still holds it.
    void giveBackKeyboard();

    // Hiding gives the keyboard back first.
    void setVisible(bool visible) override;

signals:
    void shadowChanged(bool shadow);
    // A compositor started (true: translucent material and a shadow) or quit (an opaque island).
    void lookChanged(bool translucent);

protected:
    void compositingChanged(bool translucent) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    [[nodiscard]] bool isInsideThisWindow(QObject* object) const;
    bool handleKey(QKeyEvent* event);

    QMargins margins_;
    bool shadow_ = false;
    QWidget* content_ = nullptr;
    PreviewPresenting* preview_ = nullptr;
    KeyboardReturn keyboardReturn_;
};

} // namespace quillory::island

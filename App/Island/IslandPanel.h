// SPDX-License-Identifier: GPL-3.0-or-later
// The island's window. It comes up without taking the focus (the user is dragging out of another program)
// and takes the keyboard only when it is clicked; then Escape puts the island away and the space bar opens or
// closes the preview of the island's files (the first card's outputs, else the shelf).
//
// With a compositor the window is larger than the island by the room its drop shadow needs, and only the
// island's own rectangle takes the pointer and drags (an input shape); without one the window is exactly the
// island and is cut to its outline. Callers place the island with setIslandFrame() and never see the margin.
#pragma once

#include "NonActivatingPanel.h"

#include <QMargins>

#include <filesystem>
#include <functional>
#include <vector>

namespace quillory {
class QuickLookPresenting;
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
    std::function<std::vector<std::filesystem::path>()> quickLookURLs = [] {
        return std::vector<std::filesystem::path>{};
    };

    // The preview the space bar toggles (not owned; none: the space bar does nothing).
    void setQuickLook(QuickLookPresenting* presenter) { quickLook_ = presenter; }
    // Closes an open preview; otherwise opens one on quickLookURLs() when that list is not empty.
    void toggleQuickLook();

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
    [[nodiscard]] QWidget* contentView() const { return content_; }

    // Whether the panel holds the keyboard now.
    [[nodiscard]] bool hasKeyboard() const;

signals:
    void shadowChanged(bool shadow);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    [[nodiscard]] bool isInsideThisWindow(QObject* object) const;
    void takeKeyboard();
    bool handleKey(QKeyEvent* event);

    QMargins margins_;
    bool shadow_ = false;
    QWidget* content_ = nullptr;
    QuickLookPresenting* quickLook_ = nullptr;
};

} // namespace quillory::island

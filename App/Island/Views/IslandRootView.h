// SPDX-License-Identifier: GPL-3.0-or-later
// The island's root view: the folded tab, or the hub laid out for the island's look, on the island's
// background, and the coordinate space in which every drop target reports its frame.
//
//   notch, floating   one background; top inset (notch), the row of shelf slot, bubbles and toolbar (96 px),
//                     the open bubble's pills (44), the card row (its reported height, 120...320, or 196
//                     before it has measured itself) and the banner (34), top to bottom
//   side              a bubble column (96 px wide) and, while the island holds anything, has a bubble open or
//                     shows a banner, a card column (300 px) of pills, toolbar with card row, and banner,
//                     each on a background of its own; the columns swap at the right screen edge, and the
//                     toolbar shows only together with the card row
//
// Use by the island's controller and container (the panel is theirs):
//   - make it over the app state, the presentation, the registry and the view services; install onClose (the
//     hide button) and onExpand (the folded tab);
//   - give it the panel's content size (islandSize(presentation, islandContent(state))) and let it fill the
//     panel; it follows the app state and the presentation by itself;
//   - change the presentation and the app state's hover state inside withAnimation(...) where the change is
//     to animate (AnimationTransaction.h): the hub scales in from 0.86 and fades about the look's anchor when
//     isShown turns true, the tab and the hub cross-fade on a fold, and the pills slide down and fade in when
//     a bubble opens; outside a transaction every change shows at once;
//   - setTranslucent(compositorRunning()); without a compositor apply shapeRegion() as the window's mask
//     (again on shapeChanged()); with one, paint a shadow around backgroundShapes() if wanted;
//   - read drop targets from the registry: after each layout the root replaces its frames whole with the
//     frames of the targets on screen (a posted call, so a hit test sees the last completed layout;
//     reportDropFramesNow() does it at once, e.g. right before a drop is resolved). A folded island reports
//     none.
#pragma once

#include "Toolkit/Animator.h"
#include "Controller/DropTargetRegistry.h"
#include "Toolkit/IslandPaletteScope.h"
#include "Controller/IslandPresentation.h"
#include "Views/IslandViewServices.h"

#include "AppState.h"

#include <QRegion>
#include <QWidget>

#include <functional>
#include <vector>

namespace quillory::island {

class ActionBubbleView;
class BannerView;
class CollapsedTabView;
class HubToolbar;
class ShelfSlotView;
class SubPillsView;
class CardRowView;

// The values of the app state that the island's size follows.
[[nodiscard]] IslandContent islandContent(const AppState& state);

class IslandRootView final : public QWidget, public IslandPaletteScope {
    Q_OBJECT
public:
    IslandRootView(AppState& state, IslandPresentation& presentation, DropTargetRegistry& registry,
                   IslandViewServices services, QWidget* parent = nullptr);
    ~IslandRootView() override;

    // The hide button of the toolbar; the folded tab.
    std::function<void()> onClose;
    std::function<void()> onExpand;

    // Translucent material (a compositor blends the window) or opaque backgrounds.
    [[nodiscard]] bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent);

    // The backgrounds drawn now, in the root's coordinates, each with the look of its outline.
    struct BackgroundShape {
        QRectF rect;
        IslandStyle style;
    };
    [[nodiscard]] std::vector<BackgroundShape> backgroundShapes() const;
    // Their union as a window mask (for a display without a compositor).
    [[nodiscard]] QRegion shapeRegion() const;

    // Lays the hub out and hands the frames on screen to the registry now.
    void reportDropFramesNow();

    [[nodiscard]] const IslandPalette& islandPalette() const override { return palette_; }

    // Parts, for the container and tests.
    [[nodiscard]] CollapsedTabView* collapsedTab() const { return tab_; }
    [[nodiscard]] QWidget* hub() const { return hub_; }
    [[nodiscard]] ActionBubbleView* bubble(DropActionKind action) const;
    [[nodiscard]] HubToolbar* toolbar() const { return toolbar_; }
    [[nodiscard]] SubPillsView* pills() const { return pills_; }
    [[nodiscard]] CardRowView* cardRow() const { return cardRow_; }
    [[nodiscard]] BannerView* bannerView() const { return banner_; }
    // How far the pills are in: 0 closed, 1 open (between while they slide).
    [[nodiscard]] double pillsReveal() const { return pillsReveal_.value(); }

signals:
    // backgroundShapes() changed.
    void shapeChanged();
    // The registry holds new frames.
    void dropFramesReported();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class HubView;

    // The palette of a look, with the surface its views sit on.
    [[nodiscard]] static IslandPalette paletteForLook(const IslandStyle& style, bool translucent);
    void buildHub();
    void relayout();
    void layoutRowLook(double width, double height);
    void layoutSideLook(double width, double height);
    void followStyle();
    void followShown();
    void followCollapsed();
    void followExpandedBubble();
    void followScheme();
    void scheduleFrameReport();
    void setShapes(std::vector<BackgroundShape> shapes);

    AppState& state_;
    IslandPresentation& presentation_;
    DropTargetRegistry& registry_;
    IslandViewServices services_;
    bool translucent_ = true;
    IslandPalette palette_;

    CollapsedTabView* tab_;
    QWidget* hub_ = nullptr;
    ShelfSlotView* shelfSlot_ = nullptr;
    std::vector<ActionBubbleView*> bubbles_;
    HubToolbar* toolbar_ = nullptr;
    SubPillsView* pills_ = nullptr;
    CardRowView* cardRow_ = nullptr;
    BannerView* banner_ = nullptr;
    bool builtForSide_ = false;
    bool building_ = false;

    Animated<double> pillsReveal_{0.0};
    std::optional<DropActionKind> shownBubble_; // the pills' bubble, kept while they slide away
    std::vector<BackgroundShape> hubBlocks_;    // the hub's backgrounds, in hub coordinates
    std::vector<double> blockOpacities_;
    std::vector<BackgroundShape> shapes_;
    bool frameReportPending_ = false;
};

} // namespace quillory::island

// SPDX-License-Identifier: GPL-3.0-or-later
#include "Controller/DropTargetRegistry.h"

#include <algorithm>

namespace quillory::island {

// Each entry of next is searched for in value as merged so far, so a target repeated inside next
// also ends up with one entry, holding its last frame. An updated target keeps its old position,
// which matters because target() breaks exact ties by position.
void TargetFramesKey::reduce(TargetFrames& value, const TargetFrames& next) {
    for (const auto& entry : next) {
        const auto same = std::find_if(value.begin(), value.end(),
                                       [&](const auto& existing) { return existing.first == entry.first; });
        if (same != value.end()) {
            same->second = entry.second;
        } else {
            value.push_back(entry);
        }
    }
}

// A target that was not reported gives nullopt, which differs from a target reported with an empty
// rectangle.
std::optional<QRectF> DropTargetRegistry::frame(const DropTarget& target) const {
    for (const auto& [candidate, rect] : frames_) {
        if (candidate == target) {
            return rect;
        }
    }
    return std::nullopt;
}

// The rank test keeps the bubble's own frame and the shelf slot out of the union. Starting from an
// empty optional means the first pill's frame is taken as it is; starting from a default QRectF
// would not tell "no pills" from an empty frame.
std::optional<QRectF> DropTargetRegistry::pillsFrame(DropActionKind bubble) const {
    std::optional<QRectF> united;
    for (const auto& [candidate, rect] : frames_) {
        if (rank(candidate) == 3 && candidate.actionKind() == bubble) {
            united = united ? united->united(rect) : rect;
        }
    }
    return united;
}

bool DropTargetRegistry::frameContains(const QRectF& frame, QPointF point) {
    // QRectF::contains counts the maximum edges as inside; the hit test must not.
    const QRectF grown = frame.normalized().adjusted(-kHitSlop, -kHitSlop, kHitSlop, kHitSlop);
    // A frame from x 10 to 20 accepts points from 6 up to, but not including, 24.
    return point.x() >= grown.left() && point.x() < grown.right() && point.y() >= grown.top() &&
           point.y() < grown.bottom();
}

// Only the order of the numbers matters to target(), but pillsFrame() tests for exactly 3, so a
// change to the pill rank has to be made there as well.
int DropTargetRegistry::rank(const DropTarget& target) {
    switch (target.targetCase()) {
    case DropTarget::Case::compress:
    case DropTarget::Case::beautify:
    case DropTarget::Case::smartRenamePill:
    case DropTarget::Case::renameCopyText:
        return 3;
    case DropTarget::Case::action:
        return 2;
    case DropTarget::Case::shelf:
        break;
    }
    return 1;
}

// One pass keeps the best entry so far. Rank is compared before distance, so a pill whose centre
// is 30 px away still beats a bubble whose centre is 5 px away. Distances stay squared (900 and 25
// here) because they are only compared with each other. The strict comparison leaves the earlier
// entry in place on a tie.
std::optional<DropTarget> DropTargetRegistry::target(QPointF point) const {
    const std::pair<DropTarget, QRectF>* best = nullptr;
    double bestDistance = 0;
    for (const auto& entry : frames_) {
        if (!frameContains(entry.second, point)) {
            continue;
        }
        const QPointF offset = entry.second.center() - point;
        const double distance = offset.x() * offset.x() + offset.y() * offset.y();
        if (best == nullptr) {
            best = &entry;
            bestDistance = distance;
            continue;
        }
        const int bestRank = rank(best->first);
        const int entryRank = rank(entry.first);
        if (entryRank > bestRank || (entryRank == bestRank && distance < bestDistance)) {
            best = &entry;
            bestDistance = distance;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    return best->first;
}

} // namespace quillory::island

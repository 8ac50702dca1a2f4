// SPDX-License-Identifier: GPL-3.0-or-later
#include "Controller/DropTargetRegistry.h"

#include <gtest/gtest.h>

namespace quillory::island {
namespace {

const DropTarget kShelf = DropTarget::shelf();
const DropTarget kCompress = DropTarget::action(DropActionKind::compress);
const DropTarget kBeautify = DropTarget::action(DropActionKind::beautify);
const DropTarget kSmart = DropTarget::compress(CompressionPreset::imageSmart);

TEST(DropTargetRegistryTest, FramesGrowByFourAndAreHalfOpen) {
    const QRectF bubble(100, 20, 72, 66); // right edge 172, bottom edge 86
    struct Case {
        QPointF point;
        bool inside;
    };
    const Case cases[] = {
        {{96, 50}, true},     // 4 to the left: on the grown frame's left edge
        {{95.9, 50}, false},  //
        {{175.9, 50}, true},  //
        {{176, 50}, false},   // exactly 4 to the right of the right edge
        {{130, 16}, true},    // 4 above
        {{130, 90}, false},   // exactly 4 below the bottom edge
        {{130, 89.99}, true}, //
        {{96, 16}, true},     // the grown frame's top-left corner belongs to it
        {{176, 90}, false},   // its bottom-right corner does not
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DropTargetRegistry::frameContains(bubble, c.point), c.inside)
            << c.point.x() << "," << c.point.y();
    }
}

TEST(DropTargetRegistryTest, MoreSpecificTargetsWinWhateverTheOrder) {
    const QRectF bubble(100, 20, 72, 66);
    const QRectF pill(90, 80, 60, 30);  // overlaps the bubble's lower part
    const QRectF shelf(20, 20, 72, 66); // its grown frame overlaps the bubble's grown frame at x 96...100
    for (const bool pillFirst : {true, false}) {
        DropTargetRegistry registry;
        registry.setFrames(pillFirst ? TargetFrames{{kSmart, pill}, {kCompress, bubble}, {kShelf, shelf}}
                                     : TargetFrames{{kShelf, shelf}, {kCompress, bubble}, {kSmart, pill}});
        EXPECT_EQ(registry.target({120, 84}), kSmart);
        EXPECT_EQ(registry.target({97, 50}), kCompress); // in the shelf's and the bubble's grown frames
        EXPECT_EQ(registry.target({50, 50}), kShelf);
        EXPECT_EQ(registry.target({300, 50}), std::nullopt);
    }
    EXPECT_EQ(DropTargetRegistry().target({0, 0}), std::nullopt);
}

TEST(DropTargetRegistryTest, EqualRanksGoToTheNearestFrameCentre) {
    // The side look's bubbles: 66 high, 6 apart, so their grown frames overlap by 2 px.
    const QRectF upper(12, 10, 72, 66); // bottom 76
    const QRectF lower(12, 82, 72, 66); // top 82
    for (const bool upperFirst : {true, false}) {
        DropTargetRegistry registry;
        registry.setFrames(upperFirst ? TargetFrames{{kCompress, upper}, {kBeautify, lower}}
                                      : TargetFrames{{kBeautify, lower}, {kCompress, upper}});
        EXPECT_EQ(registry.target({40, 79.5}), kBeautify); // in both grown frames, nearer the lower bubble
        EXPECT_EQ(registry.target({40, 78.5}), kCompress);
        EXPECT_EQ(registry.target({40, 82.5}), kBeautify); // inside the lower bubble itself
    }
    // An exact tie keeps the target reported first.
    DropTargetRegistry registry;
    registry.setFrames({{kCompress, upper}, {kBeautify, QRectF(12, 10, 72, 66)}});
    EXPECT_EQ(registry.target({48, 43}), kCompress);
}

TEST(DropTargetRegistryTest, LaterReportsReplaceEarlierOnesInPlace) {
    TargetFrames frames = TargetFramesKey::defaultValue();
    TargetFramesKey::reduce(frames, {{kShelf, QRectF(0, 0, 1, 1)}, {kCompress, QRectF(1, 1, 1, 1)}});
    TargetFramesKey::reduce(frames, {{kShelf, QRectF(5, 5, 1, 1)}, {kSmart, QRectF(2, 2, 1, 1)}});
    const TargetFrames expected{
        {kShelf, QRectF(5, 5, 1, 1)}, {kCompress, QRectF(1, 1, 1, 1)}, {kSmart, QRectF(2, 2, 1, 1)}};
    EXPECT_EQ(frames, expected);
}

} // namespace
} // namespace quillory::island

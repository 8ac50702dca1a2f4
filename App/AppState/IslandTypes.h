// SPDX-License-Identifier: GPL-3.0-or-later
// The values the island shows and that a drop lands on: drop targets (the bubbles and their pills), shelf
// entries and banners. Result cards, which have identity and change while they run, are in ResultCard.h.
#pragma once

#include "BeautifyConfig.h"
#include "CompressionPreset.h"
#include "DropActionKind.h"
#include "MediaKind.h"
#include "Uuid.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillory {

// What dragged files can be dropped on: the shelf slot, a bubble, or one of a bubble's pills. Two targets are
// equal when they have the same case and the same payload.
class DropTarget {
public:
    enum class Case { shelf, action, compress, beautify, smartRenamePill, renameCopyText };

    DropTarget() = default; // the shelf
    [[nodiscard]] static DropTarget shelf() { return {}; }
    [[nodiscard]] static DropTarget action(DropActionKind action);
    [[nodiscard]] static DropTarget compress(CompressionPreset preset);
    [[nodiscard]] static DropTarget beautify(BeautifyAspectRatio aspect);
    [[nodiscard]] static DropTarget smartRenamePill();
    [[nodiscard]] static DropTarget renameCopyText();

    [[nodiscard]] Case targetCase() const { return case_; }
    // The payloads; each is present only for its own case.
    [[nodiscard]] std::optional<DropActionKind> actionPayload() const;
    [[nodiscard]] std::optional<CompressionPreset> presetPayload() const;
    [[nodiscard]] std::optional<BeautifyAspectRatio> aspectPayload() const;

    // The action the target belongs to: a pill belongs to its bubble's action.
    [[nodiscard]] DropActionKind actionKind() const;
    // The AI Rename bubble and its rename pill, whose renames follow the preferences' rename mode; not the
    // copy-text pill.
    [[nodiscard]] bool isRename() const;
    // The Compress bubble or one of its preset pills.
    [[nodiscard]] bool isCompression() const;

    // The pills of a bubble for the media kind of the dragged files (absent while it is not known).
    [[nodiscard]] static std::vector<DropTarget> subTargets(DropActionKind bubble,
                                                            std::optional<MediaKind> kind);

    bool operator==(const DropTarget&) const = default;

private:
    DropTarget(Case targetCase, int payload) : case_(targetCase), payload_(payload) {}

    Case case_ = Case::shelf;
    int payload_ = 0; // the payload's enumeration value; 0 for the cases without one
};

// A file held on the shelf. `bytes` is its size when it was added (0 when it couldn't be read).
struct ShelfEntry {
    Uuid id;
    std::filesystem::path url;
    MediaKind kind = MediaKind::other;
    std::int64_t bytes = 0;

    bool operator==(const ShelfEntry&) const = default;
};

// A short message at the island. Every banner gets a new id, so a new banner differs from the one shown even
// when style and text are the same. Most go by themselves after a while; one the user must act on (a disk
// that can't take the results) stays until the user dismisses it.
struct IslandBanner {
    enum class Style { info, success, warning };
    // A button beside the text: what it does.
    enum class Action { undoClearIsland };

    Uuid id;
    Style style = Style::info;
    std::string text;
    std::optional<Action> action;
    bool untilDismissed = false;

    bool operator==(const IslandBanner&) const = default;
};

} // namespace quillory

template <> struct std::hash<quillory::DropTarget> {
    std::size_t operator()(const quillory::DropTarget& target) const noexcept;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#include "IslandTypes.h"

namespace quillory {

DropTarget DropTarget::action(DropActionKind action) {
    // The payload is kept as a plain int beside its case, so the same number means different
    // things in different cases. Equality compares both, which keeps a bubble apart from a pill
    // with the same number.
    return {Case::action, static_cast<int>(action)};
}

DropTarget DropTarget::compress(CompressionPreset preset) {
    return {Case::compress, static_cast<int>(preset)};
}

DropTarget DropTarget::beautify(BeautifyAspectRatio aspect) {
    return {Case::beautify, static_cast<int>(aspect)};
}

DropTarget DropTarget::smartRenamePill() {
    return {Case::smartRenamePill, 0};
}

DropTarget DropTarget::renameCopyText() {
    return {Case::renameCopyText, 0};
}

std::optional<DropActionKind> DropTarget::actionPayload() const {
    // The case must be tested before the cast: without it, a preset's number would be read as an
    // action.
    if (case_ != Case::action) {
        return std::nullopt;
    }
    return static_cast<DropActionKind>(payload_);
}

std::optional<CompressionPreset> DropTarget::presetPayload() const {
    if (case_ != Case::compress) {
        return std::nullopt;
    }
    return static_cast<CompressionPreset>(payload_);
}

std::optional<BeautifyAspectRatio> DropTarget::aspectPayload() const {
    if (case_ != Case::beautify) {
        return std::nullopt;
    }
    return static_cast<BeautifyAspectRatio>(payload_);
}

// Unlike actionPayload(), this answers for every case, so a target can be grouped under its bubble
// without knowing which pill it is.
DropActionKind DropTarget::actionKind() const {
    switch (case_) {
    case Case::shelf:
        return DropActionKind::shelf;
    case Case::action:
        return static_cast<DropActionKind>(payload_);
    case Case::compress:
        return DropActionKind::compress;
    case Case::beautify:
        return DropActionKind::beautify;
    case Case::smartRenamePill:
    case Case::renameCopyText:
        return DropActionKind::smartRename;
    }
    // Reached only if case_ holds none of the enumerators; the switch returns for each of them.
    return DropActionKind::shelf;
}

bool DropTarget::isRename() const {
    // Comparing with a whole target checks case and payload together, so other bubbles don't
    // match. renameCopyText gives false here although its actionKind() is smartRename too.
    return *this == action(DropActionKind::smartRename) || case_ == Case::smartRenamePill;
}

bool DropTarget::isCompression() const {
    return *this == action(DropActionKind::compress) || case_ == Case::compress;
}

std::vector<DropTarget> DropTarget::subTargets(DropActionKind bubble, std::optional<MediaKind> kind) {
    std::vector<DropTarget> pills;
    switch (bubble) {
    case DropActionKind::compress:
        // Presets depend on the media kind, so an unknown kind gives no compress pills. The
        // beautify and rename pills below ignore the kind.
        if (kind) {
            for (const CompressionPreset preset : presetsFor(*kind)) {
                pills.push_back(compress(preset));
            }
        }
        break;
    case DropActionKind::beautify:
        for (const BeautifyAspectRatio aspect : allCases<BeautifyAspectRatio>()) {
            pills.push_back(beautify(aspect));
        }
        break;
    case DropActionKind::smartRename:
        pills = {smartRenamePill(), renameCopyText()};
        break;
    case DropActionKind::shelf:
    case DropActionKind::cutout:
        break;
    }
    return pills;
}

} // namespace quillory

// Targets that compare equal must hash equal, so only the case and the payload go in. A case
// without a payload accessor uses 0, the value its payload_ holds.
std::size_t std::hash<quillory::DropTarget>::operator()(const quillory::DropTarget& target) const noexcept {
    std::size_t seed = std::hash<int>{}(static_cast<int>(target.targetCase()));
    std::size_t payload = 0;
    if (const auto action = target.actionPayload()) {
        payload = static_cast<std::size_t>(*action);
    } else if (const auto preset = target.presetPayload()) {
        payload = static_cast<std::size_t>(*preset);
    } else if (const auto aspect = target.aspectPayload()) {
        payload = static_cast<std::size_t>(*aspect);
    }
    // The case is mixed in as well as the payload, so targets with the same number in different
    // cases, such as a bubble and a pill, tend to get different hashes.
    return seed ^ (std::hash<std::size_t>{}(payload) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// SPDX-License-Identifier: GPL-3.0-or-later
// What a drop onto the island does.
#pragma once

#include "EnumText.h"

#include <vector>

namespace quillory {

enum class DropActionKind { shelf, cutout, compress, beautify, smartRename };

template <>
struct EnumTraits<DropActionKind> {
    static constexpr std::array<std::pair<DropActionKind, std::string_view>, 5> cases{{
        {DropActionKind::shelf, "shelf"},
        {DropActionKind::cutout, "cutout"},
        {DropActionKind::compress, "compress"},
        {DropActionKind::beautify, "beautify"},
        {DropActionKind::smartRename, "smartRename"},
    }};
};

// The four processing actions, in the left-to-right order of the island's bubbles.
[[nodiscard]] inline std::vector<DropActionKind> processingActions() {
    return {DropActionKind::cutout, DropActionKind::compress, DropActionKind::beautify, DropActionKind::smartRename};
}

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
// The coarse kind of a file, which decides the actions and presets it is offered.
#pragma once

#include "CancellableWork.h"
#include "ContentType.h"
#include "DropActionKind.h"
#include "EnumText.h"

#include <filesystem>
#include <optional>
#include <set>
#include <vector>

namespace quillory {

enum class MediaKind { image, video, pdf, other };

template <>
struct EnumTraits<MediaKind> {
    static constexpr std::array<std::pair<MediaKind, std::string_view>, 4> cases{{
        {MediaKind::image, "image"},
        {MediaKind::video, "video"},
        {MediaKind::pdf, "pdf"},
        {MediaKind::other, "other"},
    }};
};

// Classifies a content type: PDF, then movie/video, then image, else other. Never fails.
[[nodiscard]] MediaKind mediaKindForType(const std::optional<ContentType>& type);

// A readable file's own content type wins; otherwise the extension (in any letter case) decides.
[[nodiscard]] MediaKind mediaKindForFile(const std::filesystem::path& path);

// The kinds of many files, in the order given, worked out on `pool` (each file's first bytes are read), so a
// GUI thread never waits for the disk. `done` runs once, on a pool thread; a stop fails it as cancelled.
void mediaKindsForFiles(std::vector<std::filesystem::path> paths, Executor& pool, std::stop_token stop,
                        Completion<std::vector<MediaKind>> done);

[[nodiscard]] std::set<DropActionKind> supportedActions(MediaKind kind);

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
// One rename in place that can be undone: where the file was, where it went, when, and which file it was.
// Records live in memory only; they are never written out.
#pragma once

#include "Date.h"
#include "FileSignature.h"
#include "Uuid.h"

#include <filesystem>
#include <optional>

namespace quillory {

struct RenameUndoRecord {
    Uuid id;
    std::filesystem::path originalURL;
    std::filesystem::path renamedURL;
    Date timestamp;
    std::optional<FileSignature> fileIdentity; // taken just before the rename; absent when it couldn't be

    bool operator==(const RenameUndoRecord&) const = default;
};

} // namespace quillory

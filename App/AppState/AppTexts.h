// SPDX-License-Identifier: GPL-3.0-or-later
// The app state's own user-visible texts. The English text is the translation key (context
// "AppState") and is compiled in, so a missing translation shows English.
#pragma once

#include "DropActionKind.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quillory {

// The warning shown when no dropped file suits the action (named for the action, never for a pill).
[[nodiscard]] std::string unsupportedItemMessage(DropActionKind action);
// "2 failed": the failure count of a card.
[[nodiscard]] std::string failedCountText(std::int64_t count);
// The display name of a background preset; an id the table doesn't know is answered unchanged.
[[nodiscard]] std::string backgroundDisplayName(const std::string& presetID);

namespace AppTexts {
[[nodiscard]] std::string textCopiedToClipboard();
[[nodiscard]] std::string renameUndone();
// The banner after the island was cleared (its Undo button brings everything back).
[[nodiscard]] std::string islandCleared();
// The banner of a run whose results could not be written for one cause: the folder they were written into
// (its path as the user knows it, "~" for the home folder), the system's error number (ENOSPC, EDQUOT,
// EROFS, EACCES or EPERM) and how many files it failed. Absent for any other error number.
[[nodiscard]] std::optional<std::string> outputFolderProblem(const std::filesystem::path& folder,
                                                             int posixCode, std::int64_t failedCount);
} // namespace AppTexts

} // namespace quillory

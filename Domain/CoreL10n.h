// SPDX-License-Identifier: GPL-3.0-or-later
// The shared models' user-visible texts. The English text is the lookup key and is compiled in, so a
// missing translation yields English and never stops the program. Looked up on every call.
#pragma once

#include "BeautifyConfig.h"
#include "CompressionPreset.h"
#include "DropActionKind.h"
#include "QuilloryError.h"

#include <cstdint>
#include <string>

namespace quillory::CoreL10n {

[[nodiscard]] std::string actionTitle(DropActionKind action);
[[nodiscard]] std::string presetTitle(CompressionPreset preset);
[[nodiscard]] std::string aspectTitle(BeautifyAspectRatio aspect);
[[nodiscard]] std::string smartRenameLabel();
[[nodiscard]] std::string renameCopyTextOnly();
[[nodiscard]] std::string alreadyOptimal();
[[nodiscard]] std::string metadataRemoved(); // a size badge's outcome when only metadata was stripped
[[nodiscard]] std::string mergePDFs(std::int64_t count);

[[nodiscard]] std::string errorUnsupportedFileType(const std::string& name);
[[nodiscard]] std::string errorFileNotReadable(const std::string& name);
[[nodiscard]] std::string errorImageDecodingFailed(const std::string& name);
[[nodiscard]] std::string errorNoForegroundSubject();
[[nodiscard]] std::string errorRenderFailed();
[[nodiscard]] std::string errorEncodingFailed();
[[nodiscard]] std::string errorOutputWriteFailed(const std::string& name);
[[nodiscard]] std::string errorNoSpaceToSave(const std::string& name);
[[nodiscard]] std::string errorSaveOnReadOnlyDisk(const std::string& name);
[[nodiscard]] std::string errorSaveNotPermitted(const std::string& name);
[[nodiscard]] std::string errorNoVideoTrack();
[[nodiscard]] std::string errorVideoTooLong(double seconds, std::int64_t targetBytes);
[[nodiscard]] std::string errorTargetUnreachable(std::int64_t targetBytes);
[[nodiscard]] std::string errorPDFLoadFailed(const std::string& name);
[[nodiscard]] std::string errorNoTextRecognized();
[[nodiscard]] std::string errorRenameAccessDenied(const std::string& name);
[[nodiscard]] std::string errorRenameSourceMissing(const std::string& name);
[[nodiscard]] std::string errorNothingToUndo();
[[nodiscard]] std::string errorSubjectModelMissing();
[[nodiscard]] std::string errorEngineStopped(const std::string& name);
[[nodiscard]] std::string errorProcessingTimeExceeded(const std::string& name);
// Names the file, its figures and the limit it went over.
[[nodiscard]] std::string errorFileTooLarge(const std::string& name, const SizeExcess& excess);

// Minutes shown for a video duration: rounded up; non-finite or negative durations show 0.
[[nodiscard]] std::int64_t wholeMinutes(double seconds);
// Megabytes (1,048,576 bytes) with one digit after a point, independent of the user's locale.
[[nodiscard]] std::string megabytesText(std::int64_t bytes);

} // namespace quillory::CoreL10n

// SPDX-License-Identifier: GPL-3.0-or-later
// Picture data that another program dropped on the island, kept as a PNG file in the Inbox. The data come
// from outside and their label is all we know of them: they are decoded by the decoder of the type the
// source declared and by no other, so bytes labelled PNG never reach a decoder that would accept a BMP,
// a PSD or a PDF in disguise.
#pragma once

#include "EngineProtocols.h"

#include <filesystem>
#include <stop_token>
#include <string>

namespace quillory::DroppedPictureWriter {

// Decodes `picture` with its declared type's decoder (orientation applied, any colour space made sRGB, grey
// and 16-bit kept), encodes it as PNG and writes it to `outputDirectory` as "<stem>.png", "<stem>_2.png", ...
// (ExclusiveOutputWriter). Throws QuilloryError::imageDecodingFailed("<stem>.png") when the data are not
// a picture of that type or exceed the pixel budget, QuilloryError::outputWriteFailed when writing fails,
// CancellationError on `stop`.
[[nodiscard]] std::filesystem::path save(const DroppedPicture& picture,
                                         const std::filesystem::path& outputDirectory,
                                         const std::string& stem, const std::stop_token& stop);

} // namespace quillory::DroppedPictureWriter

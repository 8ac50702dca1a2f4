// SPDX-License-Identifier: GPL-3.0-or-later
// Picture data that another program dropped on the island, kept as a file in the Inbox. The data come from
// outside: they are decoded only by the PNG, JPEG or TIFF decoder, the one whose signature they carry (the
// declared type when they carry none, whose decoder then refuses them), so no bytes ever reach a decoder that
// would accept a BMP, a PSD or a PDF in disguise. Encoded data are kept as they came, once every pixel has
// been read; pixels of this process's own drags become a PNG.
#pragma once

#include "EngineProtocols.h"

#include <filesystem>
#include <stop_token>
#include <string>

namespace quillory::DroppedPictureWriter {

// Checks that `picture` decodes whole and writes its bytes to `outputDirectory` as "<stem>.<png|jpg|tif>",
// "<stem>_2...", ... (ExclusiveOutputWriter); plain pixels are encoded as PNG (orientation applied, any
// colour space made sRGB, grey and 16-bit kept). Throws
// QuilloryError::imageDecodingFailed("<stem>.<extension>") when the data are not a picture of those types or
// exceed the pixel budget, QuilloryError::outputWriteFailed when writing fails, CancellationError on `stop`.
[[nodiscard]] std::filesystem::path save(const DroppedPicture& picture,
                                         const std::filesystem::path& outputDirectory,
                                         const std::string& stem, const std::stop_token& stop);

} // namespace quillory::DroppedPictureWriter

// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the text lines of a prepared picture with tesseract. The picture is given a margin of its ground,
// dark pictures are inverted and small ones enlarged before recognition, because the line finder and the LSTM
// models read dark text on a light ground, need space around the text, and lose small glyphs; a page lit
// unevenly is first divided by its ground estimated block by block, and when that is in doubt both readings
// are made and the one with more confident words kept. Boxes are mapped back to the picture as given.
// Recognition stops at the caller's stop token or at a time limit.
#pragma once

#include "OCRTextLine.h"
#include "RecognitionImage.h"

#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

namespace quillory {

struct RecognitionSettings {
    std::string dataPath;                  // tesseract's language data folder; empty = the system's
    std::string languages = "chi_sim+eng"; // first language first: it decides mixed lines
    std::chrono::milliseconds pageTimeLimit{30'000};
    int margin = 32;          // white border in pixels around the picture
    int smallTextHeight = 20; // lines lower than this (median, pixels) are read at twice the size

    bool operator==(const RecognitionSettings&) const = default;
};

// Recognises the lines of `image` in the recogniser's order (not yet grouped into rows), boxes normalised to
// the image with the origin at the lower left. Every non-empty line is kept, whatever its confidence.
// Throws CancellationError when `stop` is requested; QuilloryError::renderPipelineFailed("ocr-engine") when
// the recogniser can't start (e.g. missing language data) or fails, and renderPipelineFailed("ocr-timeout")
// when the page takes longer than the settings allow.
[[nodiscard]] std::vector<OCRTextLine> performTextRecognition(const RecognitionImage& image,
                                                              std::stop_token stop,
                                                              const RecognitionSettings& settings = {});

// Removes blanks between two Han characters: the recogniser separates Chinese characters that belong to one
// word ("发 票"), which no keyword would match.
[[nodiscard]] std::string removingBlanksBetweenHan(const std::string& text);

} // namespace quillory

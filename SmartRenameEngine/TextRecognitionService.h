// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the text of an image or of a PDF's first page, as lines in reading order or as one joined text. It
// serves the smart rename engine and the copy-text option; both share one process-wide limit of three
// recognitions at a time, because each holds a recogniser with its language models and a page of pixels.
#pragma once

#include "AsyncSemaphore.h"
#include "CancellableWork.h"
#include "OCRTextLine.h"
#include "TextRecognizer.h"

#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace quillory {

// The process-wide recognition limit (three permits), created on first use.
[[nodiscard]] AsyncSemaphore& recognitionPermits();

class TextRecognitionService {
public:
    TextRecognitionService() = default;
    // Tests and benchmarks choose other language data or time limits.
    explicit TextRecognitionService(RecognitionSettings settings) : settings_(std::move(settings)) {}

    // The lines in reading order (possibly none). Waits for a recognition permit, then works on the shared
    // pool; `done` runs on a pool thread. Fails with the QuilloryError cases of recognizeLinesSynchronously.
    void recognizeLines(const std::filesystem::path& file, std::stop_token stop,
                        Completion<std::vector<OCRTextLine>> done) const;
    // The joined text, never empty: noTextRecognized when nothing was read.
    void extractText(const std::filesystem::path& file, std::stop_token stop, Completion<std::string> done) const;

    // The blocking bodies, without a permit; callers that run them hold one. Throws QuilloryError
    // (fileNotReadable, unsupportedFileType, imageDecodingFailed, pdfLoadFailed, renderPipelineFailed) or
    // CancellationError.
    [[nodiscard]] std::vector<OCRTextLine> recognizeLinesSynchronously(const std::filesystem::path& file,
                                                                       std::stop_token stop) const;
    [[nodiscard]] std::string extractTextSynchronously(const std::filesystem::path& file, std::stop_token stop) const;

    // Rows top first; a row's band is fixed by the line that opened it; lines within a row left first.
    [[nodiscard]] static std::vector<std::vector<OCRTextLine>> groupIntoRows(std::vector<OCRTextLine> lines);
    // Lines of a row joined by a space, non-empty rows joined by a line feed.
    [[nodiscard]] static std::string joinedText(const std::vector<OCRTextLine>& lines);

private:
    RecognitionSettings settings_;
};

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextRecognitionService.h"

#include "Cancellation.h"
#include "Executor.h"
#include "QuilloryError.h"
#include "RecognitionImage.h"

#include <algorithm>

namespace quillory {

// Reads the text of an image file as ordered lines or as one string, either queued or in the
// caller's thread. The queued pair passes runGated the shared semaphore, the thread pool and a
// lambda around the blocking counterpart, so both forms give the same result. The blocking path
// decodes the file, recognises its lines and sorts them into rows; the text form then joins those
// rows. The semaphore is one object for the whole process, so queued calls from different service
// objects compete for the same permits.
AsyncSemaphore& recognitionPermits() {
    // Never destroyed: queued and running calls use it until the process ends (see finishProcess).
    static AsyncSemaphore& permits = *new AsyncSemaphore(3);
    return permits;
}

void TextRecognitionService::recognizeLines(const std::filesystem::path& file, std::stop_token stop,
                                            Completion<std::vector<OCRTextLine>> done) const {
    // The lambda owns copies of the service and the path, because the work may start after this
    // call has returned and the caller's objects are gone.
    runGated<std::vector<OCRTextLine>>(
        &recognitionPermits(), ThreadPool::shared(), std::move(stop),
        [service = *this, file](std::stop_token token) { return service.recognizeLinesSynchronously(file, token); },
        std::move(done));
}

void TextRecognitionService::extractText(const std::filesystem::path& file, std::stop_token stop,
                                         Completion<std::string> done) const {
    runGated<std::string>(
        &recognitionPermits(), ThreadPool::shared(), std::move(stop),
        [service = *this, file](std::stop_token token) { return service.extractTextSynchronously(file, token); },
        std::move(done));
}

std::vector<OCRTextLine> TextRecognitionService::recognizeLinesSynchronously(const std::filesystem::path& file,
                                                                             std::stop_token stop) const {
    checkCancellation(stop);
    const RecognitionImage image = makeRecognitionImage(file);
    // Decoding can take a while, so a stop requested meanwhile is noticed here, before recognition
    // begins.
    checkCancellation(stop);
    std::vector<OCRTextLine> lines = performTextRecognition(image, stop, settings_);
    std::vector<OCRTextLine> ordered;
    ordered.reserve(lines.size());
    for (auto& row : groupIntoRows(std::move(lines))) {
        std::move(row.begin(), row.end(), std::back_inserter(ordered));
    }
    return ordered;
}

std::string TextRecognitionService::extractTextSynchronously(const std::filesystem::path& file,
                                                             std::stop_token stop) const {
    std::string text = joinedText(recognizeLinesSynchronously(file, stop));
    if (text.empty()) {
        throw QuilloryError::noTextRecognized();
    }
    return text;
}

std::vector<std::vector<OCRTextLine>> TextRecognitionService::groupIntoRows(std::vector<OCRTextLine> lines) {
    // Boxes have their origin at the lower left, so the greater top edge comes first. The row pass
    // below relies on this order, since it compares a line with the latest row only.
    std::stable_sort(lines.begin(), lines.end(), [](const OCRTextLine& a, const OCRTextLine& b) {
        if (a.boundingBox.maxY() != b.boundingBox.maxY()) {
            return a.boundingBox.maxY() > b.boundingBox.maxY();
        }
        return a.boundingBox.x < b.boundingBox.x;
    });
    std::vector<std::vector<OCRTextLine>> rows;
    double bandLow = 0;
    double bandHigh = 0;
    for (OCRTextLine& line : lines) {
        const double middle = line.boundingBox.midY();
        // With a first line from 0.80 to 0.84, a line centred at 0.81 joins the row and one
        // centred at 0.79 opens the next.
        if (!rows.empty() && middle >= bandLow && middle <= bandHigh) {
            rows.back().push_back(std::move(line));
            continue;
        }
        // The band belongs to the row's first line and does not grow.
        bandLow = line.boundingBox.y;
        bandHigh = line.boundingBox.maxY();
        rows.push_back({std::move(line)});
    }
    // Lines entered their row by top edge, so a slightly raised right-hand word may precede its
    // left neighbour until this sort.
    for (auto& row : rows) {
        std::stable_sort(row.begin(), row.end(),
                         [](const OCRTextLine& a, const OCRTextLine& b) { return a.boundingBox.x < b.boundingBox.x; });
    }
    return rows;
}

std::string TextRecognitionService::joinedText(const std::vector<OCRTextLine>& lines) {
    std::string text;
    for (const auto& row : groupIntoRows(lines)) {
        std::string joined;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) {
                joined += ' ';
            }
            joined += row[i].text;
        }
        if (joined.empty()) {
            continue;
        }
        if (!text.empty()) {
            text += '\n';
        }
        text += joined;
    }
    return text;
}

} // namespace quillory

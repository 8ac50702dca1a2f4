// SPDX-License-Identifier: GPL-3.0-or-later
// What a PDF costs to render, known before any rendering starts. A renderer can't be stopped part-way, and a
// file of a few kilobytes may hold a content stream that inflates to a gigabyte, or draw an image that
// declares 100,000 x 100,000 pixels twenty times: every page would take minutes. Both sizes are declared in
// the file, so they are checked first, for the text-recognition render of a first page and for every pass
// of PDF compression. The check itself is bounded: streams are inflated only to count their bytes, and only
// up to the limit.
#pragma once

#include "PixelBudget.h"

#include <cstdint>
#include <filesystem>
#include <string>

class QPDF;

namespace quillory::PDFWorkBounds {

struct Limits {
    // Decoded bytes of all streams together (of the pages checked, or of the whole file): the larger of
    // the floor and this many times the file's size. Real documents inflate a few times, bombs a thousand.
    std::int64_t decodedBytesFloor = std::int64_t{512} << 20;
    std::int64_t decodedBytesPerFileByte = 32;
    // Source pixels of the images one page draws (every use counted, inline images included); no single
    // image may exceed the decode budget.
    std::int64_t pagePixels = 1'000'000'000;
    std::int64_t imagePixels = kMaxDecodePixels;
};

// Throws QuilloryError::pdfLoadFailed(fileName) when the file does not open, and
// QuilloryError::fileTooLarge(fileName) naming the limit when its streams inflate beyond it or one of its
// pages draws more than it.
void checkDocument(const std::filesystem::path& file, const std::string& fileName, const Limits& limits = {});

// The same for the page at `pageIndex` alone: its content streams and what it draws.
void checkPage(const std::filesystem::path& file, int pageIndex, const std::string& fileName,
               const Limits& limits = {});

// The same for the document of `file` as it is already open (as it loaded, repairs included).
void checkPage(QPDF& document, const std::filesystem::path& file, int pageIndex, const std::string& fileName,
               const Limits& limits = {});

} // namespace quillory::PDFWorkBounds

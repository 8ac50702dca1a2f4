// SPDX-License-Identifier: GPL-3.0-or-later
// Recognition fixtures made at test time: text rendered with the installed Noto fonts through libvips, and
// small hand-written PDFs. Nothing binary is kept in the repository.
#pragma once

#include "TextRecognizer.h"

#include <filesystem>
#include <string>

namespace quillory::testing {

struct TextImageStyle {
    std::string font = "Noto Sans 32";
    int padding = 40;
    bool dark = false;   // light text on a dark ground
    int orientation = 0; // an EXIF orientation to store (the pixels are turned so that it shows upright)
    std::string format = "png";
    double leftLight = 1; // uneven light: brightness falls to this share at the left edge
};

// Renders `markup` (Pango markup; "\n" separates lines) and saves it as `path`.
void writeTextImage(const std::filesystem::path& path, const std::string& markup,
                    const TextImageStyle& style = {});

// Saves a plain picture of one grey level.
void writePlainImage(const std::filesystem::path& path, int width, int height, int grey = 255);

struct PDFPage {
    double width = 612;
    double height = 792;
    int rotate = 0;
    std::string text;       // drawn in Helvetica 40 near the top left; empty = blank page
    bool encrypted = false; // locked with a password that is not empty
};

// A one-page document in the classic form: objects at their offsets, a cross-reference table and trailer.
[[nodiscard]] std::string pdfBytes(const PDFPage& page);
void writePDF(const std::filesystem::path& path, const PDFPage& page);
// A letter page showing `text` in the form newer writers use: its objects in an object stream and its
// cross-reference data in a stream (both uncompressed).
[[nodiscard]] std::string objectStreamPDFBytes(const std::string& text);

// The recogniser's settings for tests: a page time limit far beyond what a page takes on a loaded machine
// under the sanitizers, so that no test depends on recognition finishing within the product's own limit.
[[nodiscard]] RecognitionSettings unhurriedRecognition();

} // namespace quillory::testing

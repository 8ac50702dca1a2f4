// SPDX-License-Identifier: GPL-3.0-or-later
#include "CoreL10n.h"

#include "PixelBudget.h"

#include <QCoreApplication>
#include <QString>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace quillory::CoreL10n {
namespace {

// Builds user-visible texts by looking up English strings in one Qt translation context and
// filling in names and figures. Fixed sentences go through text(), those with a single name
// through withName(), and those with numbers call lookup() and fill the placeholders themselves.
// wholeMinutes() and megabytesText() prepare figures for the size and length errors. This context
// and the exact English wording, placeholders included, form the key, so changing either one loses
// the existing translations.
constexpr const char* kContext = "CoreL10n";

QString lookup(const char* english) { return QCoreApplication::translate(kContext, english); }

std::string text(const char* english) { return lookup(english).toStdString(); }

std::string withName(const char* english, const std::string& name) {
    // The name is inserted once and not scanned again, so a file called "a%1.png" appears
    // unchanged. A translation must keep the %1 or the name is lost.
    return lookup(english).arg(QString::fromStdString(name)).toStdString();
}

} // namespace

std::string actionTitle(DropActionKind action) {
    // There is no default label, so compilers can warn when a new action lacks a title. A value
    // outside the enumerators falls through to the empty string.
    switch (action) {
    case DropActionKind::shelf:
        return text("Shelf");
    case DropActionKind::cutout:
        return text("Cut Out");
    case DropActionKind::compress:
        return text("Compress");
    case DropActionKind::beautify:
        return text("Beautify");
    case DropActionKind::smartRename:
        return text("AI Rename");
    }
    return {};
}

// The title held in the preset's facts is itself the lookup key, so rewording it there also needs
// a new translation.
std::string presetTitle(CompressionPreset preset) { return text(presetFacts(preset).title); }

std::string aspectTitle(BeautifyAspectRatio aspect) {
    switch (aspect) {
    case BeautifyAspectRatio::automatic:
        return text("Auto");
    // Ratios read the same in every language and are never looked up.
    case BeautifyAspectRatio::landscape16x9:
        return "16:9";
    case BeautifyAspectRatio::portrait3x4:
        return "3:4";
    case BeautifyAspectRatio::square1x1:
        return "1:1";
    }
    return {};
}

// This is a separate key from the "AI Rename" title in actionTitle(), so the two are translated
// independently.
std::string smartRenameLabel() { return text("Smart Rename"); }
std::string renameCopyTextOnly() { return text("Copy Text (OCR)"); }
std::string alreadyOptimal() { return text("Already optimal (saved 0%)"); }

std::string mergePDFs(std::int64_t count) {
    // The count only fills the placeholder and doesn't select a plural form, so one wording has to
    // serve for every number.
    return lookup("Merge & compress %1 PDFs").arg(qlonglong(count)).toStdString();
}
std::string metadataRemoved() {
    return text("metadata removed");
}

std::string errorUnsupportedFileType(const std::string& name) {
    return withName("%1 isn't a supported file type for this action.", name);
}
std::string errorFileNotReadable(const std::string& name) { return withName("Couldn't read %1.", name); }
std::string errorImageDecodingFailed(const std::string& name) {
    return withName("Couldn't open %1 as an image.", name);
}
std::string errorNoForegroundSubject() {
    return text("No clear foreground subject was found. The original is untouched.");
}
std::string errorRenderFailed() { return text("Rendering failed. Please try again."); }
std::string errorEncodingFailed() { return text("Couldn't encode the output file."); }
std::string errorOutputWriteFailed(const std::string& name) { return withName("Couldn't save %1.", name); }
std::string errorNoSpaceToSave(const std::string& name) {
    return withName("There isn't enough free space to save %1.", name);
}
std::string errorSaveOnReadOnlyDisk(const std::string& name) {
    return withName("Couldn't save %1 because the disk is read-only.", name);
}
std::string errorSaveNotPermitted(const std::string& name) {
    return withName("Couldn't save %1 because writing to the folder isn't permitted.", name);
}
std::string errorNoVideoTrack() { return text("This file has no video track."); }

std::int64_t wholeMinutes(double seconds) {
    // Must come first: NaN would pass the upper-bound check below, and converting it to an integer
    // is undefined.
    if (!std::isfinite(seconds) || seconds <= 0) {
        return 0;
    }
    // Any started minute counts as a whole one: 60 seconds give 1, 61 give 2 and half a second
    // gives 1.
    const double minutes = std::ceil(seconds / 60.0);
    // As a double the largest int64 rounds up to 2^63, which no longer fits, so equality must be
    // caught too before the cast.
    if (minutes >= double(std::numeric_limits<std::int64_t>::max())) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(minutes);
}

// A point and one digit whatever the user's locale (the process takes LC_NUMERIC from the environment, so
// printf would write "9,2" under German settings); to_chars rounds exactly as "%.1f" does.
std::string megabytesText(std::int64_t bytes) {
    // Ample room: the largest int64 divided by 1,048,576 has 13 digits before the point, plus the
    // point, one decimal and perhaps a sign.
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                            double(bytes) / 1'048'576.0, std::chars_format::fixed, 1);
    // to_chars writes no terminating zero, so the string is built from the range up to end. For
    // example, 1,572,864 bytes give "1.5" and 26,214,400 give "25.0".
    return error == std::errc() ? std::string(buffer.data(), end) : std::string();
}

std::string errorVideoTooLong(double seconds, std::int64_t targetBytes) {
    // Each arg() call fills the lowest-numbered placeholder left, so minutes must come before
    // megabytes. With 125 seconds and 26,214,400 bytes the text speaks of a 3-minute video and
    // 25.0 MB.
    return lookup("This %1-minute video can't fit in %2 MB and still look good. Try Email 25MB or trim it first.")
        .arg(qlonglong(wholeMinutes(seconds)))
        .arg(QString::fromStdString(megabytesText(targetBytes)))
        .toStdString();
}

std::string errorTargetUnreachable(std::int64_t targetBytes) {
    return lookup("Couldn't get this video under %1 MB.")
        .arg(QString::fromStdString(megabytesText(targetBytes)))
        .toStdString();
}

std::string errorPDFLoadFailed(const std::string& name) { return withName("Couldn't open %1 as a PDF.", name); }
std::string errorNoTextRecognized() { return text("No text was found in this file."); }
std::string errorRenameAccessDenied(const std::string& name) {
    return withName("Quillory needs permission to rename files in %1.", name);
}
std::string errorRenameSourceMissing(const std::string& name) { return withName("%1 was moved or deleted.", name); }
std::string errorNothingToUndo() { return text("Nothing to undo."); }
std::string errorSubjectModelMissing() {
    return text("Cut Out's subject model is missing or damaged. Reinstall Quillory to restore it.");
}
std::string errorEngineStopped(const std::string& name) {
    return withName("The engine stopped while processing %1", name);
}
std::string errorProcessingTimeExceeded(const std::string& name) {
    return withName("%1 took too long to process and was stopped.", name);
}

// What the two figures in the excess mean depends on its limit: width and height for pictures and
// video frames, a byte count in the first for PDF content, and a pixel count in the first for a
// page's pictures.
std::string errorFileTooLarge(const std::string& name, const SizeExcess& excess) {
    constexpr std::int64_t kMegapixel = 1'000'000;
    const QString file = QString::fromStdString(name);
    const auto number = [](std::int64_t value) { return QString::number(qlonglong(value)); };
    const QString first = number(excess.first);
    const QString second = number(excess.second);
    switch (excess.limit) {
    case SizeLimit::picturePixels:
        // The side limit is tested before the pixel count, so a picture with one overlong edge is
        // told about that edge, even if it also has too many pixels.
        if (excess.first > kMaxImageEdge || excess.second > kMaxImageEdge) {
            // All values go into one arg() call, which replaces the placeholders in a single pass.
            // With chained calls, a file name containing "%2" would swallow the width.
            return lookup("%1 is too large to process (%2 x %3 pixels; at most %4 pixels a side).")
                .arg(file, first, second, number(kMaxImageEdge))
                .toStdString();
        }
        return lookup("%1 is too large to process (%2 x %3 pixels; at most %4 megapixels).")
            .arg(file, first, second, number(kMaxDecodePixels / kMegapixel))
            .toStdString();
    case SizeLimit::videoFrame:
        return lookup("%1 is too large to process (%2 x %3 pixels; videos of at most %4 x %5 pixels).")
            .arg(file, first, second, number(kMaxVideoFrameWidth), number(kMaxVideoFrameHeight))
            .toStdString();
    case SizeLimit::pdfContent:
        // Only the first figure is used, and it is shown in units of 1,048,576 bytes: 104,857,600
        // becomes "100.0".
        return lookup("%1 is too large to process (its content unpacks to more than %2 MB).")
            .arg(file, QString::fromStdString(megabytesText(excess.first)))
            .toStdString();
    case SizeLimit::pdfPicture:
        return lookup("%1 is too large to process (it holds a picture of %2 x %3 pixels; at most %4 "
                      "megapixels).")
            .arg(file, first, second, number(kMaxDecodePixels / kMegapixel))
            .toStdString();
    case SizeLimit::pdfPagePictures:
        // Integer division drops the remainder, so 250,900,000 pixels read as "more than 250
        // megapixels", which stays true.
        return lookup("%1 is too large to process (a page draws more than %2 megapixels of pictures).")
            .arg(file, number(excess.first / kMegapixel))
            .toStdString();
    }
    // Reached only for a limit value outside the cases above; the message then names the file
    // without figures.
    return withName("%1 is too large to process.", name);
}

} // namespace quillory::CoreL10n

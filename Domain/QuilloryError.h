// SPDX-License-Identifier: GPL-3.0-or-later
// The one error type of the engines and the application. The user only ever sees the case's localized
// message; file names are last path components, and stage labels are for diagnosis only. The cases that
// name a file always carry the user's file; where the failing step is worth knowing ("png chunk",
// "page 3"), it goes into the detail, which only diagnostics show.
#pragma once

#include "EnumText.h"

#include <cstdint>
#include <exception>
#include <string>

namespace quillory {

// Which limit a file is too large for, and the file's own figures: a picture's or a video frame's width and
// height, a PDF's picture's width and height, or the limit a PDF went over (its unpacked content in bytes,
// the pixels of the pictures one page draws).
enum class SizeLimit : std::uint8_t { picturePixels, videoFrame, pdfContent, pdfPicture, pdfPagePictures };

struct SizeExcess {
    SizeLimit limit = SizeLimit::picturePixels;
    std::int64_t first = 0;
    std::int64_t second = 0;

    bool operator==(const SizeExcess&) const = default;
};

class QuilloryError : public std::exception {
public:
    enum class Case {
        unsupportedFileType,
        fileNotReadable,
        imageDecodingFailed,
        noForegroundSubjectDetected,
        renderPipelineFailed,
        encodingFailed,
        outputWriteFailed,
        videoHasNoVideoTrack,
        videoTooLongForTarget,
        targetSizeUnreachable,
        pdfLoadFailed,
        noTextRecognized,
        renameAccessDenied,
        renameSourceMissing,
        nothingToUndo,
        subjectModelMissing, // the cut-out's subject model is not installed or can't be read
        engineStopped,
        processingTimeExceeded,
        fileTooLarge,
    };

    static QuilloryError unsupportedFileType(std::string fileName);
    static QuilloryError fileNotReadable(std::string fileName);
    static QuilloryError imageDecodingFailed(std::string fileName, std::string detail = {});
    static QuilloryError noForegroundSubjectDetected();
    static QuilloryError renderPipelineFailed(std::string stage);
    static QuilloryError encodingFailed(std::string stage);
    // `posixCode` is the system's error number behind the failure (0 when unknown): a full or read-only
    // disk and a refused write each get a message of their own.
    static QuilloryError outputWriteFailed(std::string fileName, int posixCode = 0);
    static QuilloryError videoHasNoVideoTrack();
    static QuilloryError videoTooLongForTarget(double durationSeconds, std::int64_t targetBytes);
    static QuilloryError targetSizeUnreachable(std::int64_t targetBytes, std::int64_t actualBytes);
    static QuilloryError pdfLoadFailed(std::string fileName, std::string detail = {});
    static QuilloryError noTextRecognized();
    static QuilloryError renameAccessDenied(std::string folderName);
    static QuilloryError renameSourceMissing(std::string fileName);
    static QuilloryError nothingToUndo();
    // detail: which file and why, for diagnosis.
    static QuilloryError subjectModelMissing(std::string detail);
    // The engine worker ended (crashed, aborted, was killed) while it was working on the file.
    static QuilloryError engineStopped(std::string fileName, std::string detail = {});
    // The work on the file ran over its time budget and was ended.
    static QuilloryError processingTimeExceeded(std::string fileName);
    // The file is larger than the work it asks for may be: refused from what it declares, before decoding.
    static QuilloryError fileTooLarge(std::string fileName, SizeExcess excess);
    // An error as it was described by another process (the engine worker): every field as it was there.
    static QuilloryError restored(Case errorCase, std::string text, std::string detail,
                                  double durationSeconds, std::int64_t targetBytes, std::int64_t actualBytes,
                                  int posixCode, SizeExcess excess = {});

    [[nodiscard]] Case errorCase() const { return case_; }
    // The file or folder name, or the stage label; empty for cases without a text payload.
    [[nodiscard]] const std::string& text() const { return text_; }
    // What failed inside the file, for diagnosis; not part of the message and not compared.
    [[nodiscard]] const std::string& detail() const { return detail_; }
    // Parsers of bytes in memory know no file name: the code that read the file names it before the error
    // goes on. An error that already names a file, or whose case names none, is returned unchanged.
    [[nodiscard]] QuilloryError namingFile(const std::string& fileName) const;
    // The error as the user's file `fileName` meets it. The files and folders a write goes through (a
    // staged file's UUID name, a session folder) mean nothing to the user, so a write failure names the
    // file it was made for, and the name it was written under goes into the detail. Other errors come
    // back unchanged.
    [[nodiscard]] QuilloryError concerning(const std::string& fileName) const;
    // The system's error number behind an output write failure; 0 when unknown.
    [[nodiscard]] int posixCode() const { return posixCode_; }
    [[nodiscard]] double durationSeconds() const { return durationSeconds_; }
    [[nodiscard]] std::int64_t targetBytes() const { return targetBytes_; }
    [[nodiscard]] std::int64_t actualBytes() const { return actualBytes_; }
    // The limit and the file's figures of a fileTooLarge error.
    [[nodiscard]] const SizeExcess& sizeExcess() const { return excess_; }

    // The message the user reads, in the current language.
    [[nodiscard]] std::string localizedDescription() const;

    // For logs and test output: the case name and payload (never shown to the user).
    [[nodiscard]] const char* what() const noexcept override { return diagnostic_.c_str(); }

    bool operator==(const QuilloryError& other) const;

private:
    QuilloryError(Case errorCase, std::string text, double durationSeconds = 0, std::int64_t targetBytes = 0,
                  std::int64_t actualBytes = 0, std::string detail = {}, int posixCode = 0,
                  SizeExcess excess = {});

    Case case_;
    std::string text_;
    std::string detail_;
    double durationSeconds_;
    std::int64_t targetBytes_;
    std::int64_t actualBytes_;
    int posixCode_;
    SizeExcess excess_;
    std::string diagnostic_;
};

template <> struct EnumTraits<QuilloryError::Case> {
    using enum QuilloryError::Case;
    static constexpr std::array<std::pair<QuilloryError::Case, std::string_view>, 19> cases{{
        {unsupportedFileType, "unsupportedFileType"},
        {fileNotReadable, "fileNotReadable"},
        {imageDecodingFailed, "imageDecodingFailed"},
        {noForegroundSubjectDetected, "noForegroundSubjectDetected"},
        {renderPipelineFailed, "renderPipelineFailed"},
        {encodingFailed, "encodingFailed"},
        {outputWriteFailed, "outputWriteFailed"},
        {videoHasNoVideoTrack, "videoHasNoVideoTrack"},
        {videoTooLongForTarget, "videoTooLongForTarget"},
        {targetSizeUnreachable, "targetSizeUnreachable"},
        {pdfLoadFailed, "pdfLoadFailed"},
        {noTextRecognized, "noTextRecognized"},
        {renameAccessDenied, "renameAccessDenied"},
        {renameSourceMissing, "renameSourceMissing"},
        {nothingToUndo, "nothingToUndo"},
        {subjectModelMissing, "subjectModelMissing"},
        {engineStopped, "engineStopped"},
        {processingTimeExceeded, "processingTimeExceeded"},
        {fileTooLarge, "fileTooLarge"},
    }};
};

template <> struct EnumTraits<SizeLimit> {
    using enum SizeLimit;
    static constexpr std::array<std::pair<SizeLimit, std::string_view>, 5> cases{{
        {picturePixels, "picturePixels"},
        {videoFrame, "videoFrame"},
        {pdfContent, "pdfContent"},
        {pdfPicture, "pdfPicture"},
        {pdfPagePictures, "pdfPagePictures"},
    }};
};

} // namespace quillory

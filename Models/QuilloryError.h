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
        engineStopped,
        processingTimeExceeded,
    };

    static QuilloryError unsupportedFileType(std::string fileName);
    static QuilloryError fileNotReadable(std::string fileName);
    static QuilloryError imageDecodingFailed(std::string fileName, std::string detail = {});
    static QuilloryError noForegroundSubjectDetected();
    static QuilloryError renderPipelineFailed(std::string stage);
    static QuilloryError encodingFailed(std::string stage);
    static QuilloryError outputWriteFailed(std::string fileName);
    static QuilloryError videoHasNoVideoTrack();
    static QuilloryError videoTooLongForTarget(double durationSeconds, std::int64_t targetBytes);
    static QuilloryError targetSizeUnreachable(std::int64_t targetBytes, std::int64_t actualBytes);
    static QuilloryError pdfLoadFailed(std::string fileName, std::string detail = {});
    static QuilloryError noTextRecognized();
    static QuilloryError renameAccessDenied(std::string folderName);
    static QuilloryError renameSourceMissing(std::string fileName);
    static QuilloryError nothingToUndo();
    // The engine worker ended (crashed, aborted, was killed) while it was working on the file.
    static QuilloryError engineStopped(std::string fileName, std::string detail = {});
    // The work on the file ran over its time budget and was ended.
    static QuilloryError processingTimeExceeded(std::string fileName);
    // An error as it was described by another process (the engine worker): every field as it was there.
    static QuilloryError restored(Case errorCase, std::string text, std::string detail,
                                  double durationSeconds, std::int64_t targetBytes, std::int64_t actualBytes);

    [[nodiscard]] Case errorCase() const { return case_; }
    // The file or folder name, or the stage label; empty for cases without a text payload.
    [[nodiscard]] const std::string& text() const { return text_; }
    // What failed inside the file, for diagnosis; not part of the message and not compared.
    [[nodiscard]] const std::string& detail() const { return detail_; }
    // Parsers of bytes in memory know no file name: the code that read the file names it before the error
    // goes on. An error that already names a file, or whose case names none, is returned unchanged.
    [[nodiscard]] QuilloryError namingFile(const std::string& fileName) const;
    [[nodiscard]] double durationSeconds() const { return durationSeconds_; }
    [[nodiscard]] std::int64_t targetBytes() const { return targetBytes_; }
    [[nodiscard]] std::int64_t actualBytes() const { return actualBytes_; }

    // The message the user reads, in the current language.
    [[nodiscard]] std::string localizedDescription() const;

    // For logs and test output: the case name and payload (never shown to the user).
    [[nodiscard]] const char* what() const noexcept override { return diagnostic_.c_str(); }

    bool operator==(const QuilloryError& other) const;

private:
    QuilloryError(Case errorCase, std::string text, double durationSeconds = 0, std::int64_t targetBytes = 0,
                  std::int64_t actualBytes = 0, std::string detail = {});

    Case case_;
    std::string text_;
    std::string detail_;
    double durationSeconds_;
    std::int64_t targetBytes_;
    std::int64_t actualBytes_;
    std::string diagnostic_;
};

template <>
struct EnumTraits<QuilloryError::Case> {
    using enum QuilloryError::Case;
    static constexpr std::array<std::pair<QuilloryError::Case, std::string_view>, 17> cases{{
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
        {engineStopped, "engineStopped"},
        {processingTimeExceeded, "processingTimeExceeded"},
    }};
};

} // namespace quillory

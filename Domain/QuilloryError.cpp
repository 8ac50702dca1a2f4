// SPDX-License-Identifier: GPL-3.0-or-later
#include "QuilloryError.h"

#include "CoreL10n.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace quillory {
namespace {

// Decides which cases namingFile may fill in. renameAccessDenied is left out because its text is a
// folder's name, and the encoding and rendering cases because theirs is a stage label. A case
// missing here comes back from namingFile without a name.
bool namesAFile(QuilloryError::Case value) {
    using enum QuilloryError::Case;
    return value == unsupportedFileType || value == fileNotReadable || value == imageDecodingFailed ||
           value == outputWriteFailed || value == pdfLoadFailed || value == renameSourceMissing ||
           value == engineStopped || value == processingTimeExceeded || value == fileTooLarge;
}

} // namespace

// The diagnostic text is built here once and stored, so that what() can be noexcept and hand out a
// pointer that lives as long as the error. The body reads the members, since the text and detail
// parameters have been moved from by then.
QuilloryError::QuilloryError(Case errorCase, std::string text, double durationSeconds,
                             std::int64_t targetBytes, std::int64_t actualBytes, std::string detail,
                             int posixCode, SizeExcess excess)
    : case_(errorCase), text_(std::move(text)), detail_(std::move(detail)), durationSeconds_(durationSeconds),
      targetBytes_(targetBytes), actualBytes_(actualBytes), posixCode_(posixCode), excess_(excess) {
    // Appended piece by piece: `"(" + text` made GCC 12 warn of overlapping copies that cannot happen
    // (-Wrestrict, a known false positive of its inlined string insert).
    const auto append = [this](std::initializer_list<std::string_view> pieces) {
        for (const std::string_view piece : pieces) {
            diagnostic_ += piece;
        }
    };
    diagnostic_ = std::string(rawValue(case_));
    // A write failure on "a.png" with ENOSPC gives "outputWriteFailed(a.png: No space left on
    // device)" on Linux. With a detail but no text the bracket starts with the separator, as in
    // "subjectModelMissing(: reason)".
    if (!text_.empty() || !detail_.empty() || posixCode_ != 0) {
        append({"(", text_});
        if (!detail_.empty()) {
            append({": ", detail_});
        }
        if (posixCode_ != 0) {
            append({": ", std::strerror(posixCode_)});
        }
        append({")"});
    }
    // These figures follow whatever bracket was written above: "a.png" over the picturePixels
    // limit at 20000 by 10000 reads "fileTooLarge(a.png)[picturePixels 20000 10000]".
    if (case_ == Case::fileTooLarge) {
        // The views point into temporary strings from std::to_string, which live until the end of
        // this full expression; append copies them before that. Keeping the list in a variable
        // would leave the views dangling.
        append({"[", rawValue(excess_.limit), " ", std::to_string(excess_.first), " ",
                std::to_string(excess_.second), "]"});
    } else if (case_ == Case::videoTooLongForTarget) {
        // std::to_string writes a double with six decimals, so 90.5 seconds and 8000000 bytes read
        // "(90.500000 s, 8000000 B)".
        append({"(", std::to_string(durationSeconds_), " s, ", std::to_string(targetBytes_), " B)"});
    } else if (case_ == Case::targetSizeUnreachable) {
        append({"(", std::to_string(targetBytes_), " B, reached ", std::to_string(actualBytes_), " B)"});
    }
}

QuilloryError QuilloryError::unsupportedFileType(std::string n) {
    return {Case::unsupportedFileType, std::move(n)};
}
QuilloryError QuilloryError::fileNotReadable(std::string n) {
    return {Case::fileNotReadable, std::move(n)};
}
QuilloryError QuilloryError::imageDecodingFailed(std::string n, std::string detail) {
    // Arguments are positional: the three zeros stand for the duration, the target bytes and the
    // actual bytes, which come before the detail in the constructor.
    return {Case::imageDecodingFailed, std::move(n), 0, 0, 0, std::move(detail)};
}
QuilloryError QuilloryError::noForegroundSubjectDetected() {
    return {Case::noForegroundSubjectDetected, {}};
}
QuilloryError QuilloryError::renderPipelineFailed(std::string s) {
    return {Case::renderPipelineFailed, std::move(s)};
}
QuilloryError QuilloryError::encodingFailed(std::string s) {
    return {Case::encodingFailed, std::move(s)};
}
QuilloryError QuilloryError::outputWriteFailed(std::string n, int posixCode) {
    return {Case::outputWriteFailed, std::move(n), 0, 0, 0, {}, posixCode};
}
QuilloryError QuilloryError::videoHasNoVideoTrack() {
    return {Case::videoHasNoVideoTrack, {}};
}
QuilloryError QuilloryError::videoTooLongForTarget(double durationSeconds, std::int64_t targetBytes) {
    return {Case::videoTooLongForTarget, {}, durationSeconds, targetBytes};
}
QuilloryError QuilloryError::targetSizeUnreachable(std::int64_t targetBytes, std::int64_t actualBytes) {
    return {Case::targetSizeUnreachable, {}, 0, targetBytes, actualBytes};
}
QuilloryError QuilloryError::pdfLoadFailed(std::string n, std::string detail) {
    return {Case::pdfLoadFailed, std::move(n), 0, 0, 0, std::move(detail)};
}
QuilloryError QuilloryError::noTextRecognized() {
    return {Case::noTextRecognized, {}};
}
QuilloryError QuilloryError::renameAccessDenied(std::string n) {
    return {Case::renameAccessDenied, std::move(n)};
}
QuilloryError QuilloryError::renameSourceMissing(std::string n) {
    return {Case::renameSourceMissing, std::move(n)};
}
QuilloryError QuilloryError::nothingToUndo() {
    return {Case::nothingToUndo, {}};
}
QuilloryError QuilloryError::subjectModelMissing(std::string detail) {
    // The text stays empty, so the detail shows up in what() but not in the localized message.
    return {Case::subjectModelMissing, {}, 0, 0, 0, std::move(detail)};
}
QuilloryError QuilloryError::engineStopped(std::string n, std::string detail) {
    return {Case::engineStopped, std::move(n), 0, 0, 0, std::move(detail)};
}
QuilloryError QuilloryError::processingTimeExceeded(std::string n) {
    return {Case::processingTimeExceeded, std::move(n)};
}
QuilloryError QuilloryError::fileTooLarge(std::string n, SizeExcess excess) {
    return {Case::fileTooLarge, std::move(n), 0, 0, 0, {}, 0, excess};
}
// The parameter order differs from the constructor's: detail is third here and sixth there. The
// two byte counts share a type, so swapping them would still compile. The diagnostic is not passed
// in but rebuilt, including the system's text for posixCode.
QuilloryError QuilloryError::restored(Case errorCase, std::string text, std::string detail,
                                      double durationSeconds, std::int64_t targetBytes,
                                      std::int64_t actualBytes, int posixCode, SizeExcess excess) {
    return {errorCase,   std::move(text),   durationSeconds, targetBytes,
            actualBytes, std::move(detail), posixCode,       excess};
}

QuilloryError QuilloryError::namingFile(const std::string& fileName) const {
    // The first name given wins, so callers further out can apply this again without replacing it.
    if (!text_.empty() || !namesAFile(case_)) {
        return *this;
    }
    // Goes through the constructor rather than setting text_ on a copy, which would leave the
    // diagnostic without the name.
    return {case_, fileName, durationSeconds_, targetBytes_, actualBytes_, detail_, posixCode_, excess_};
}

QuilloryError QuilloryError::concerning(const std::string& fileName) const {
    // The comparison with text_ makes a second call with the same name harmless; otherwise the
    // user's file name would be pushed into the detail as well.
    if (case_ != Case::outputWriteFailed || fileName.empty() || text_ == fileName) {
        return *this;
    }
    // With text "staged.tmp" and detail "rename" the new detail is "staged.tmp: rename"; when one
    // of the two is empty, the other stands alone without a separator.
    std::string written = text_;
    if (!detail_.empty()) {
        written += written.empty() ? detail_ : ": " + detail_;
    }
    // The error number is kept because localizedDescription picks the message for a full or
    // read-only disk from it.
    return {case_, fileName, 0, 0, 0, std::move(written), posixCode_};
}

// Two write failures that differ just in the detail, such as the staged name added by concerning,
// are equal; a different posixCode makes them unequal.
bool QuilloryError::operator==(const QuilloryError& other) const {
    return case_ == other.case_ && text_ == other.text_ && durationSeconds_ == other.durationSeconds_ &&
           targetBytes_ == other.targetBytes_ && actualBytes_ == other.actualBytes_ &&
           posixCode_ == other.posixCode_ && excess_ == other.excess_;
}

std::string QuilloryError::localizedDescription() const {
    using enum Case;
    // There is no default branch, so compilers that check enum switches can warn when a new case
    // has no message.
    switch (case_) {
    case unsupportedFileType:
        return CoreL10n::errorUnsupportedFileType(text_);
    case fileNotReadable:
        return CoreL10n::errorFileNotReadable(text_);
    case imageDecodingFailed:
        return CoreL10n::errorImageDecodingFailed(text_);
    case noForegroundSubjectDetected:
        return CoreL10n::errorNoForegroundSubject();
    case renderPipelineFailed:
        return CoreL10n::errorRenderFailed();
    case encodingFailed:
        return CoreL10n::errorEncodingFailed();
    case outputWriteFailed:
        // An unknown cause, code 0, takes the general message. All branches return, so control
        // can't fall into the next outer case.
        switch (posixCode_) {
        case ENOSPC:
        case EDQUOT:
            return CoreL10n::errorNoSpaceToSave(text_);
        case EROFS:
            return CoreL10n::errorSaveOnReadOnlyDisk(text_);
        case EACCES:
        case EPERM:
            return CoreL10n::errorSaveNotPermitted(text_);
        default:
            return CoreL10n::errorOutputWriteFailed(text_);
        }
    case videoHasNoVideoTrack:
        return CoreL10n::errorNoVideoTrack();
    case videoTooLongForTarget:
        return CoreL10n::errorVideoTooLong(durationSeconds_, targetBytes_);
    case targetSizeUnreachable:
        return CoreL10n::errorTargetUnreachable(targetBytes_);
    case pdfLoadFailed:
        return CoreL10n::errorPDFLoadFailed(text_);
    case noTextRecognized:
        return CoreL10n::errorNoTextRecognized();
    case renameAccessDenied:
        return CoreL10n::errorRenameAccessDenied(text_);
    case renameSourceMissing:
        return CoreL10n::errorRenameSourceMissing(text_);
    case nothingToUndo:
        return CoreL10n::errorNothingToUndo();
    case subjectModelMissing:
        return CoreL10n::errorSubjectModelMissing();
    case engineStopped:
        return CoreL10n::errorEngineStopped(text_);
    case processingTimeExceeded:
        return CoreL10n::errorProcessingTimeExceeded(text_);
    case fileTooLarge:
        return CoreL10n::errorFileTooLarge(text_, excess_);
    }
    // Reached just for a value outside the enumerators; without it the function would end without
    // returning a string, which is undefined behaviour.
    return CoreL10n::errorRenderFailed();
}

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileError.h"

#include <QCoreApplication>
#include <QString>

#include <cstring>

namespace quillory {

// Keeps two texts for one file failure: a diagnostic with the full path and the errno's wording,
// composed once here so that what() needs no allocation, and a translated sentence built on
// request.
FileError::FileError(Code code, std::filesystem::path path, int posixCode)
    : code_(code), path_(std::move(path)), posixCode_(posixCode) {
    diagnostic_ = path_.string() + ": " + std::strerror(posixCode_);
}

std::string FileError::localizedDescription() const {
    const QString name = QString::fromStdString(path_.filename().string());
    const char* english = nullptr;
    switch (code_) {
    case Code::fileWriteFileExists:
        english = "“%1” couldn't be saved because a file with the same name already exists.";
        break;
    case Code::fileWriteUnknown:
        english = "“%1” couldn't be saved.";
        break;
    case Code::fileReadNoSuchFile:
        english = "The file “%1” couldn't be opened because there is no such file.";
        break;
    case Code::fileReadUnknown:
        english = "The file “%1” couldn't be opened.";
        break;
    }
    // The lookup needs the English text with %1 still in it, so the name goes in afterwards.
    return QCoreApplication::translate("FileError", english).arg(name).toStdString();
}

} // namespace quillory

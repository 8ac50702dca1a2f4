// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClipboardMimeData.h"

#include "FileURI.h"

#include <QUrl>

namespace quillory {
namespace {

// Answers paste requests from the files and picture bytes handed over at construction. formats()
// derives the offered types from which members are filled, and hasFormat() searches that same
// list. retrieveData() builds the file lists anew for each request and hands picture bytes out as
// they are stored.
const QString kPNG = QStringLiteral("image/png");
const QString kTIFF = QStringLiteral("image/tiff");
const QString kURIList = QStringLiteral("text/uri-list");
const QString kCopiedFiles = QStringLiteral("x-special/gnome-copied-files");

} // namespace

ClipboardMimeData::ClipboardMimeData(std::vector<std::filesystem::path> outputs, std::shared_ptr<void> hold,
                                     Pictures pictures)
    : outputs_(std::move(outputs)), hold_(std::move(hold)), pictures_(std::move(pictures)) {}

QStringList ClipboardMimeData::formats() const {
    QStringList list;
    if (!pictures_.png.isEmpty()) {
        list << kPNG;
    }
    if (!pictures_.tiff.isEmpty()) {
        list << kTIFF;
    }
    if (!outputs_.empty()) {
        list << kURIList << kCopiedFiles;
    }
    return list;
}

bool ClipboardMimeData::hasFormat(const QString& mimeType) const {
    return formats().contains(mimeType);
}

QVariant ClipboardMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (outputs_.empty()) {
        return {};
    }
    if (mimeType == kURIList) {
        // A caller asking for URL values gets a list of QUrl, even when it names the single QUrl
        // type; other requests get the encoded text.
        if (type.id() == QMetaType::QVariantList || type.id() == QMetaType::QUrl) {
            QVariantList uris;
            for (const auto& path : outputs_) {
                uris << QUrl::fromEncoded(fileURIOf(path));
            }
            return uris;
        }
        return uriListOf(outputs_);
    }
    if (mimeType == kCopiedFiles) {
        // The action word comes first and each URI follows its own newline, so two files give
        // three lines with no newline at the end.
        QByteArray text("copy");
        for (const auto& path : outputs_) {
            text += '\n' + fileURIOf(path);
        }
        return text;
    }
    if (mimeType == kPNG && !pictures_.png.isEmpty()) {
        return pictures_.png;
    }
    if (mimeType == kTIFF && !pictures_.tiff.isEmpty()) {
        return pictures_.tiff;
    }
    return {};
}

} // namespace quillory

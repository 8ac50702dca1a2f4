// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClipboardMimeData.h"

#include "FileURI.h"
#include "ImageData.h"

#include <QUrl>

namespace quillory {
namespace {

const QString kPNG = QStringLiteral("image/png");
const QString kTIFF = QStringLiteral("image/tiff");
const QString kURIList = QStringLiteral("text/uri-list");
const QString kCopiedFiles = QStringLiteral("x-special/gnome-copied-files");

bool hasPNGExtension(const std::filesystem::path& path) {
    return QString::fromStdString(path.extension().string())
               .compare(QLatin1String(".png"), Qt::CaseInsensitive) == 0;
}

} // namespace

ClipboardMimeData::ClipboardMimeData(std::vector<std::filesystem::path> outputs)
    : outputs_(std::move(outputs)) {
    singleImage_ = outputs_.size() == 1 && ImageData::isImageFileName(outputs_.front());
    pngFile_ = singleImage_ && hasPNGExtension(outputs_.front());
}

QStringList ClipboardMimeData::formats() const {
    QStringList list;
    if (pngFile_) {
        list << kPNG;
    }
    if (singleImage_) {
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
        if (type.id() == QMetaType::QVariantList || type.id() == QMetaType::QUrl) {
            QVariantList urls;
            for (const auto& path : outputs_) {
                urls << QUrl::fromEncoded(fileURIOf(path));
            }
            return urls;
        }
        return uriListOf(outputs_);
    }
    if (mimeType == kCopiedFiles) {
        QByteArray text("copy");
        for (const auto& path : outputs_) {
            text += '\n' + fileURIOf(path);
        }
        return text;
    }
    if (mimeType == kPNG && pngFile_) {
        if (!png_) {
            ++productions_;
            png_ = ImageData::pngDataForFile(outputs_.front());
        }
        return png_->isEmpty() ? QVariant() : QVariant(*png_);
    }
    if (mimeType == kTIFF && singleImage_) {
        if (!tiff_) {
            ++productions_;
            tiff_ = ImageData::tiffDataForFile(outputs_.front());
        }
        return tiff_->isEmpty() ? QVariant() : QVariant(*tiff_);
    }
    return {};
}

} // namespace quillory

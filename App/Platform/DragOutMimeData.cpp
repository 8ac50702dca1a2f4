// SPDX-License-Identifier: GPL-3.0-or-later
#include "DragOutMimeData.h"

#include "FileURI.h"
#include "ImageData.h"

#include <QUrl>

namespace quillory {
namespace {

const QString kURIList = QStringLiteral("text/uri-list");
const QString kPNG = QStringLiteral("image/png");

} // namespace

DragOutMimeData::DragOutMimeData(std::vector<std::filesystem::path> outputs)
    : outputs_(std::move(outputs)),
      offersPNG_(outputs_.size() == 1 && ImageData::isImageFileName(outputs_.front())) {}

QStringList DragOutMimeData::formats() const {
    QStringList list;
    if (!outputs_.empty()) {
        list << kURIList;
    }
    if (offersPNG_) {
        list << kPNG;
    }
    return list;
}

bool DragOutMimeData::hasFormat(const QString& mimeType) const {
    return formats().contains(mimeType);
}

QVariant DragOutMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType == kURIList && !outputs_.empty()) {
        if (type.id() == QMetaType::QVariantList || type.id() == QMetaType::QUrl) {
            QVariantList urls;
            for (const auto& path : outputs_) {
                urls << QUrl::fromEncoded(fileURIOf(path));
            }
            return urls;
        }
        return uriListOf(outputs_);
    }
    if (mimeType == kPNG && offersPNG_) {
        if (!png_) {
            ++pngProductions_;
            png_ = ImageData::pngDataForFile(outputs_.front());
        }
        return png_->isEmpty() ? QVariant() : QVariant(*png_);
    }
    return {};
}

} // namespace quillory

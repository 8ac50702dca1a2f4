// SPDX-License-Identifier: GPL-3.0-or-later
#include "DragOutMimeData.h"

#include "FileURI.h"
#include "ImageFileName.h"

#include <QPointer>
#include <QUrl>

namespace quillory {
namespace {

// Serves the dragged files as file addresses and, for a single image file, as PNG data. The
// constructor asks the engine for the PNG at once; the answer is copied on the engine's thread and
// stored by a task posted to the GUI thread. Reading the drag data does not wait for that task, it
// returns what is stored by then.
const QString kURIList = QStringLiteral("text/uri-list");
const QString kPNG = QStringLiteral("image/png");

} // namespace

DragOutMimeData::DragOutMimeData(std::vector<std::filesystem::path> outputs,
                                 std::shared_ptr<PictureProviding> pictures, Executor& main)
    : outputs_(std::move(outputs)), offersPNG_(outputs_.size() == 1 && isImageFileName(outputs_.front())) {
    if (!offersPNG_ || !pictures) {
        return;
    }
    QPointer<DragOutMimeData> self(this);
    pictures->transferData(
        outputs_.front(), PictureTransferForms{true, false}, stop_.get_token(),
        [self, main = &main](Outcome<PictureTransferData> outcome) {
            if (!succeeded(outcome)) {
                return;
            }
            // The copy into Qt's byte array happens here, on the engine's thread.
            const std::vector<std::uint8_t>& bytes = std::get<PictureTransferData>(outcome).png;
            QByteArray png(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
            main->post([self, png = std::move(png)]() mutable {
                // Tested inside the posted task, not before posting: the drag may delete this
                // object while the task is still queued.
                if (!self.isNull()) {
                    self->png_ = std::move(png);
                    self->pngReady_ = true;
                }
            });
        });
}

// Asks the engine to stop but does not wait for it; a late answer finds the guarded pointer null.
DragOutMimeData::~DragOutMimeData() {
    stop_.request_stop();
}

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
        // QMimeData::urls() asks for a list of URLs, a reader of the raw format for text; both
        // follow the order of the outputs.
        if (type.id() == QMetaType::QVariantList || type.id() == QMetaType::QUrl) {
            QVariantList uris;
            for (const auto& path : outputs_) {
                uris << QUrl::fromEncoded(fileURIOf(path));
            }
            return uris;
        }
        return uriListOf(outputs_);
    }
    if (mimeType == kPNG && offersPNG_ && !png_.isEmpty()) {
        return png_;
    }
    return {};
}

} // namespace quillory

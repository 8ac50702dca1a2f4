// SPDX-License-Identifier: GPL-3.0-or-later
// What a drag of result files offers the program it is dropped on: one file URI per output, in order, and
// for exactly one image output (judged by its extension) PNG data as well: a ".png" file's own bytes when
// they really are PNG, else the picture re-encoded, and nothing for a picture over the size limit.
//
// The PNG is asked of the picture engine when the drag starts and kept by this object, which the drag owns.
// Qt asks for drag data on the GUI thread when the receiver asks, so nothing is decoded or encoded then: a
// receiver that asks before the engine has answered (a drop within moments of a large photo's drag starting)
// gets no PNG and takes the file URI, which every receiver of files reads.
#pragma once

#include "EngineProtocols.h"
#include "Executor.h"

#include <QByteArray>
#include <QMimeData>

#include <filesystem>
#include <memory>
#include <stop_token>
#include <vector>

namespace quillory {

class DragOutMimeData final : public QMimeData {
    Q_OBJECT
public:
    // `pictures` makes the PNG (null: none is offered), `main` posts to the GUI thread and must outlive the
    // request; an answer after this object is gone is dropped.
    DragOutMimeData(std::vector<std::filesystem::path> outputs, std::shared_ptr<PictureProviding> pictures,
                    Executor& main);
    ~DragOutMimeData() override;

    [[nodiscard]] const std::vector<std::filesystem::path>& outputs() const { return outputs_; }
    // True once the PNG data have arrived (empty when the engine could make none).
    [[nodiscard]] bool pngReady() const { return pngReady_; }

    [[nodiscard]] QStringList formats() const override;
    [[nodiscard]] bool hasFormat(const QString& mimeType) const override;

protected:
    [[nodiscard]] QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    std::vector<std::filesystem::path> outputs_;
    bool offersPNG_ = false;
    bool pngReady_ = false;
    QByteArray png_;
    std::stop_source stop_;
};

} // namespace quillory

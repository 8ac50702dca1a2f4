// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard form of copied output files (see FileClipboard.h): the files as a uri-list and as files to
// paste in a file manager, and for a single image its picture data, made beforehand by the picture engine
// (nothing is decoded or encoded when a program asks). It keeps what it was given to hold (the copied files'
// staging folder) for as long as it lives, and Qt deletes it when another program takes the clipboard.
#pragma once

#include <QByteArray>
#include <QMimeData>

#include <filesystem>
#include <memory>
#include <vector>

namespace quillory {

class ClipboardMimeData final : public QMimeData {
    Q_OBJECT
public:
    struct Pictures {
        QByteArray png;  // offered when not empty
        QByteArray tiff; // offered when not empty
    };

    explicit ClipboardMimeData(std::vector<std::filesystem::path> outputs, std::shared_ptr<void> hold = {},
                               Pictures pictures = {});

    [[nodiscard]] QStringList formats() const override;
    [[nodiscard]] bool hasFormat(const QString& mimeType) const override;

    [[nodiscard]] const std::vector<std::filesystem::path>& outputs() const { return outputs_; }
    [[nodiscard]] const std::shared_ptr<void>& hold() const { return hold_; }
    [[nodiscard]] bool offersPictures() const {
        return !pictures_.png.isEmpty() || !pictures_.tiff.isEmpty();
    }

protected:
    [[nodiscard]] QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    std::vector<std::filesystem::path> outputs_;
    std::shared_ptr<void> hold_;
    Pictures pictures_;
};

} // namespace quillory

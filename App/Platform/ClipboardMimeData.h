// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard form of copied output files (see FileClipboard.h). Picture data are produced on the first
// request for them and kept for later pastes.
#pragma once

#include <QMimeData>

#include <filesystem>
#include <optional>
#include <vector>

namespace quillory {

class ClipboardMimeData final : public QMimeData {
    Q_OBJECT
public:
    explicit ClipboardMimeData(std::vector<std::filesystem::path> outputs);

    [[nodiscard]] QStringList formats() const override;
    [[nodiscard]] bool hasFormat(const QString& mimeType) const override;
    // How many picture encodings have run so far (tests check that copying itself makes none).
    [[nodiscard]] int imageProductionCount() const { return productions_; }

protected:
    [[nodiscard]] QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    std::vector<std::filesystem::path> outputs_;
    bool singleImage_ = false; // exactly one output, an image by its extension
    bool pngFile_ = false;     // ... whose extension is "png"
    mutable std::optional<QByteArray> png_;
    mutable std::optional<QByteArray> tiff_;
    mutable int productions_ = 0;
};

} // namespace quillory

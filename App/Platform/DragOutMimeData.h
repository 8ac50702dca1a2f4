// SPDX-License-Identifier: GPL-3.0-or-later
// What a drag of result files offers the program it is dropped on: one file URL per output, in order, and
// for exactly one image output (judged by its extension) PNG data as well. The PNG is made only when a
// receiver asks for it (the X11 drag protocol asks lazily), never when the drag starts: a ".png" file's own
// bytes when they really are PNG, else the picture re-encoded, and nothing for a picture over the size cap.
#pragma once

#include <QMimeData>

#include <filesystem>
#include <optional>
#include <vector>

namespace quillory {

class DragOutMimeData final : public QMimeData {
    Q_OBJECT
public:
    explicit DragOutMimeData(std::vector<std::filesystem::path> outputs);

    [[nodiscard]] const std::vector<std::filesystem::path>& outputs() const { return outputs_; }
    // True when the drag offers PNG data (exactly one output, an image by its extension).
    [[nodiscard]] bool offersPNG() const { return offersPNG_; }
    // How many times the PNG data has been produced (tests check that nothing is made before a request).
    [[nodiscard]] int pngProductionCount() const { return pngProductions_; }

    [[nodiscard]] QStringList formats() const override;
    [[nodiscard]] bool hasFormat(const QString& mimeType) const override;

protected:
    [[nodiscard]] QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    std::vector<std::filesystem::path> outputs_;
    bool offersPNG_ = false;
    mutable std::optional<QByteArray> png_; // made on the first request, then reused
    mutable int pngProductions_ = 0;
};

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
// The picture of one file inside a card or the shelf pile: its thumbnail, fitted into the space it is given,
// or the icon of its type, faded, until the thumbnail arrives. Not a widget of its own: the card and the pile
// paint it where they need it (the pile turns its pictures; the card lays a badge and a scan line over it).
//
// A file whose thumbnail fails keeps its icon. When the file changes, the previous picture stays until the
// new one arrives (no flash of an icon between a card's input and its output); if the new one fails, the
// icon of the new file replaces it, so a picture never stands for a file it does not show.
#pragma once

#include "Views/IslandViewServices.h"

#include <QImage>
#include <QPixmap>
#include <QRectF>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace quillory::island {

class ThumbnailView {
public:
    // `changed` runs when the picture changes (repaint the owner).
    ThumbnailView(ThumbnailSource* source, std::function<void()> changed);
    ThumbnailView(const ThumbnailView&) = delete;
    ThumbnailView& operator=(const ThumbnailView&) = delete;

    // Shows `file`, asking for a thumbnail `size` logical pixels square at `devicePixelRatio`. The same file
    // and size again changes nothing; none shows nothing.
    void setFile(const std::optional<std::filesystem::path>& file, double size, qreal devicePixelRatio);
    [[nodiscard]] const std::optional<std::filesystem::path>& file() const { return file_; }
    [[nodiscard]] bool hasPicture() const { return !picture_.isNull(); }

    // Paints the picture fitted into `area` at `opacity`, or the type icon at 0.6 of it.
    void paint(QPainter& painter, const QRectF& area, double opacity = 1) const;

    // Where a picture of `size` lands in `area`: aspect-fit and centred.
    [[nodiscard]] static QRectF fitted(const QSizeF& size, const QRectF& area);

private:
    void arrived(const std::filesystem::path& file, const std::optional<QImage>& image);

    ThumbnailSource* source_;
    std::function<void()> changed_;
    std::optional<std::filesystem::path> file_;
    double size_ = 0;
    qreal ratio_ = 1;
    QImage picture_;
    std::optional<std::filesystem::path> pictureFile_; // the file `picture_` shows
    std::unique_ptr<ThumbnailRequest> request_;
    mutable QPixmap icon_;
    mutable std::optional<std::filesystem::path> iconFile_;
    mutable int iconSide_ = -1;
    mutable double iconRatio_ = 0;
};

} // namespace quillory::island

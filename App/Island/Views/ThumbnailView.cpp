// SPDX-License-Identifier: GPL-3.0-or-later
#include "Views/ThumbnailView.h"

#include "Toolkit/IslandMetrics.h"

#include <QPainter>

#include <cmath>

namespace quillory::island {

// Holds one file's picture and paints it, or a type icon in its place, for an owner that supplies
// the painter. setFile() takes a cached image at once or starts a load whose answer comes back
// through arrived(), which then tells the owner through the changed callback. paint() uses
// whatever is there at that moment. The load's callback holds a pointer to this object, so it must
// stay at one address.
ThumbnailView::ThumbnailView(ThumbnailSource* source, std::function<void()> changed)
    : source_(source), changed_(std::move(changed)) {}

void ThumbnailView::setFile(const std::optional<std::filesystem::path>& file, double size,
                            qreal devicePixelRatio) {
    // This also means that a failed load is not tried again for the same file, size and ratio.
    if (file == file_ && size == size_ && devicePixelRatio == ratio_) {
        return;
    }
    file_ = file;
    size_ = size;
    ratio_ = devicePixelRatio;
    request_.reset();
    if (!file_) {
        picture_ = QImage();
        pictureFile_.reset();
        return;
    }
    if (source_ == nullptr) {
        return;
    }
    // The source is asked in device pixels, rounded up: 33 logical pixels at a ratio of 1.25 are
    // 41.25, so 42.
    const int edge = static_cast<int>(std::ceil(size * devicePixelRatio));
    // A cached picture is taken over without running changed_, so the caller has to repaint after
    // setFile() itself.
    if (std::optional<QImage> cached = source_->cached(*file_, edge)) {
        picture_ = *cached;
        pictureFile_ = file_;
        return;
    }
    const std::filesystem::path asked = *file_;
    request_ = source_->load(asked, edge,
                             [this, asked](const std::optional<QImage>& image) { arrived(asked, image); });
}

void ThumbnailView::arrived(const std::filesystem::path& file, const std::optional<QImage>& image) {
    if (file_ != file) {
        return; // a late answer for a file no longer shown
    }
    request_.reset();
    // If the load fails but picture_ already shows this same file, from an earlier size, neither
    // branch applies and that picture stays.
    if (image && !image->isNull()) {
        picture_ = *image;
        pictureFile_ = file;
    } else if (pictureFile_ != file_) {
        picture_ = QImage(); // the previous file's picture must not stand for this one
        pictureFile_.reset();
    }
    if (changed_) {
        changed_();
    }
}

// The side that fills up first sets the scale: a 200 by 100 picture in a 50 by 50 area becomes 50
// by 25, with 12.5 free above and below. Empty input gives an empty rectangle, which also avoids
// dividing by zero.
QRectF ThumbnailView::fitted(const QSizeF& size, const QRectF& area) {
    if (size.isEmpty() || area.isEmpty()) {
        return {};
    }
    const double aspect = size.height() < 1 ? 1 : size.width() / size.height();
    const double areaAspect = area.width() / area.height();
    QSizeF drawn;
    if (aspect > areaAspect) {
        drawn = {area.width(), area.width() / aspect};
    } else {
        drawn = {area.height() * aspect, area.height()};
    }
    return {area.center().x() - drawn.width() / 2, area.center().y() - drawn.height() / 2, drawn.width(),
            drawn.height()};
}

void ThumbnailView::paint(QPainter& painter, const QRectF& area, double opacity) const {
    if (!file_ || area.isEmpty()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!picture_.isNull()) {
        const QSizeF logical = QSizeF(picture_.size()) / picture_.devicePixelRatio();
        // Multiplied into the painter's present opacity, so a fade set by the owner still counts.
        painter.setOpacity(painter.opacity() * opacity);
        painter.drawImage(fitted(logical, area), picture_);
    } else if (source_ != nullptr) {
        const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
        const int side = static_cast<int>(std::floor(std::min(area.width(), area.height())));
        // The icon is kept between repaints and fetched again only when the file, the side or the
        // device's pixel ratio differs; the cache is mutable because paint() is const.
        if (iconFile_ != file_ || iconSide_ != side || iconRatio_ != ratio) {
            icon_ = source_->icon(*file_, side, ratio);
            iconFile_ = file_;
            iconSide_ = side;
            iconRatio_ = ratio;
        }
        if (!icon_.isNull()) {
            const QSizeF logical = QSizeF(icon_.size()) / icon_.devicePixelRatio();
            painter.setOpacity(painter.opacity() * opacity * dragOut::kPlaceholderIconOpacity);
            painter.drawPixmap(fitted(logical, area), icon_, QRectF(icon_.rect()));
        }
    }
    painter.restore();
}

} // namespace quillory::island

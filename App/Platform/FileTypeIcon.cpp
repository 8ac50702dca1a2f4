// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileTypeIcon.h"

#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <system_error>

namespace quillory {
namespace {

// Proportions of the drawn stand-in, as fractions of its side.
constexpr double kPageWidth = 0.66;
constexpr double kPageHeight = 0.84;
constexpr double kFold = 0.2;
constexpr double kOutline = 0.03;
const QColor kPageFill(0xf4, 0xf4, 0xf6);
const QColor kPageLine(0x8e, 0x8e, 0x96);
const QColor kFolderFill(0x7a, 0xa7, 0xe0);
const QColor kFolderLine(0x4f, 0x7c, 0xb8);

} // namespace

// Paints in logical points on a pixmap of device pixels, so the same fractions of the side hold at
// every scale. A ratio of zero or less counts as 1.
QPixmap drawnFileIcon(bool folder, int side, qreal devicePixelRatio) {
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    // Rounded up so a fractional scale doesn't cut off the edge: 33 points at 1.5 are 49.5, so 50
    // pixels.
    const int pixels = static_cast<int>(std::ceil(side * ratio));
    QPixmap pixmap(pixels, pixels);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = side;
    // Small icons keep a visible outline: at 16 points 3% would be 0.48, so 1 is used; at 100
    // points it is 3.
    const double line = std::max(1.0, s * kOutline);
    if (folder) {
        QPainterPath shape;
        const QRectF body(s * 0.08, s * 0.26, s * 0.84, s * 0.6);
        shape.addRoundedRect(body, s * 0.06, s * 0.06);
        shape.addRoundedRect(QRectF(s * 0.08, s * 0.18, s * 0.36, s * 0.16), s * 0.04, s * 0.04);
        painter.setPen(QPen(kFolderLine, line));
        painter.setBrush(kFolderFill);
        // The tab (18% to 34% of the height) overlaps the body (from 26%). Merging them removes
        // the outline inside the folder and the hole that the default odd-even fill would leave in
        // the overlap.
        painter.drawPath(shape.simplified());
    } else {
        const double width = s * kPageWidth;
        const double height = s * kPageHeight;
        // Centres the page: for a side of 100 it is 66 by 84, starting at 17, 8, with a fold of
        // 20.
        const double left = (s - width) / 2;
        const double top = (s - height) / 2;
        const double fold = s * kFold;
        QPainterPath page;
        page.moveTo(left, top);
        page.lineTo(left + width - fold, top);
        page.lineTo(left + width, top + fold);
        page.lineTo(left + width, top + height);
        page.lineTo(left, top + height);
        page.closeSubpath();
        painter.setPen(QPen(kPageLine, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(kPageFill);
        painter.drawPath(page);
        QPainterPath corner;
        corner.moveTo(left + width - fold, top);
        corner.lineTo(left + width - fold, top + fold);
        corner.lineTo(left + width, top + fold);
        // An open path is filled as if it were closed, so the brush is cleared to draw just the
        // two lines of the fold.
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(corner);
    }
    return pixmap;
}

QPixmap fileTypeIcon(const std::filesystem::path& path, int side, qreal devicePixelRatio) {
    std::error_code error;
    // The error overload doesn't throw: a path that is missing or can't be read counts as a file
    // and gets its icon by name.
    const bool folder = std::filesystem::is_directory(path, error);
    static const QMimeDatabase database;
    const QMimeType type = folder ? database.mimeTypeForName(QStringLiteral("inode/directory"))
                                  : database.mimeTypeForFile(QString::fromStdString(path.string()),
                                                             QMimeDatabase::MatchExtension);
    for (const QString& name : {type.iconName(), type.genericIconName()}) {
        if (name.isEmpty() || !QIcon::hasThemeIcon(name)) {
            continue;
        }
        const QPixmap pixmap = QIcon::fromTheme(name).pixmap(QSize(side, side), devicePixelRatio);
        // A theme can list a name and still give no image; the next name, then the drawn icon,
        // takes over.
        if (!pixmap.isNull()) {
            return pixmap;
        }
    }
    return drawnFileIcon(folder, side, devicePixelRatio);
}

} // namespace quillory

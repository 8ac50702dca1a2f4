// SPDX-License-Identifier: GPL-3.0-or-later
// The gallery's sheets. Each sheet renders one state at pixel ratios 1 and 2 into "<state>@1x.png" and
// "<state>@2x.png". The views' states are added next to the toolkit's.
#pragma once

#include "Toolkit/IslandTheme.h"

#include <QDir>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <initializer_list>

class QPainter;

namespace quillory::gallery {

class Gallery {
public:
    explicit Gallery(QDir folder) : folder_(std::move(folder)) {}

    // Renders `paint` into a transparent canvas of `size` logical pixels at each ratio (1 and 2 unless told)
    // and writes "<state>@<ratio>x.png" for each.
    void sheet(const QString& state, QSize size, const std::function<void(QPainter&)>& paint,
               std::initializer_list<int> ratios = {1, 2});
    // Only states whose name contains `part` are rendered (empty: all).
    void setFilter(QString part) { filter_ = std::move(part); }
    [[nodiscard]] bool wants(const QString& state) const {
        return filter_.isEmpty() || state.contains(filter_);
    }
    [[nodiscard]] int writtenCount() const { return written_; }
    [[nodiscard]] int failedCount() const { return failed_; }

private:
    QDir folder_;
    QString filter_;
    int written_ = 0;
    int failed_ = 0;
};

// A busy, colourful desktop behind the island, so translucency and shadows can be judged.
void paintWallpaper(QPainter& painter, const QRectF& area, island::ColorScheme scheme);

void renderToolkitSheets(Gallery& gallery);
// The views: every look, hover, card, shelf and banner state, light and dark.
void renderViewSheets(Gallery& gallery);
// The shell's windows: settings, the onboarding at each step, the tray menu, light and dark.
void renderShellSheets(Gallery& gallery);

} // namespace quillory::gallery

// SPDX-License-Identifier: GPL-3.0-or-later
// The gallery's sheets. Each sheet renders one state at pixel ratios 1 and 2 into "<state>@1x.png" and
// "<state>@2x.png". The views' states are added next to the toolkit's.
#pragma once

#include <QDir>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

class QPainter;

namespace quillory::gallery {

class Gallery {
public:
    explicit Gallery(QDir folder) : folder_(std::move(folder)) {}

    // Renders `paint` into a transparent canvas of `size` logical pixels at ratios 1 and 2 and writes both.
    void sheet(const QString& state, QSize size, const std::function<void(QPainter&)>& paint);
    [[nodiscard]] int writtenCount() const { return written_; }
    [[nodiscard]] int failedCount() const { return failed_; }

private:
    QDir folder_;
    int written_ = 0;
    int failed_ = 0;
};

void renderToolkitSheets(Gallery& gallery);

} // namespace quillory::gallery

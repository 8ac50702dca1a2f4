// SPDX-License-Identifier: GPL-3.0-or-later
#include "SampleScreenshot.h"

#include "PrivateFiles.h"
#include "StagingWorkspace.h"

#include <QColorSpace>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

#include <array>
#include <system_error>

namespace quillory::shell {
namespace {

// Paints a table of coloured rounded rectangles into a picture, saves it as a PNG and reads it
// back. The full path is load(): make() answers the existing file or writes a new one, then the
// file is decoded, and a failed decode removes it and goes round once more. The picture isn't kept
// between calls, so the file on disk is the only shared state.
struct Shape {
    double x, y, width, height, radius; // y grows upward from the bottom edge
    double red, green, blue;
};

// The sample's shapes in painting order.
std::vector<Shape> sampleShapes() {
    std::vector<Shape> shapes = {
        {0, 0, 1600, 1000, 0, 0.97, 0.97, 0.98}, // background
        {0, 940, 1600, 60, 0, 0.92, 0.92, 0.94}, // title bar
        {24, 962, 16, 16, 8, 1.0, 0.37, 0.34},   // window buttons
        {50, 962, 16, 16, 8, 1.0, 0.74, 0.18},   {76, 962, 16, 16, 8, 0.16, 0.79, 0.25},
        {0, 0, 320, 940, 0, 0.94, 0.94, 0.96}, // sidebar
    };
    constexpr std::array<double, 8> rowY{860, 796, 732, 668, 604, 540, 476, 412};
    constexpr std::array<double, 3> rowWidths{220, 180, 140};
    for (std::size_t i = 0; i < rowY.size(); ++i) {
        // The widths repeat every three rows: row 3, counted from 0, is 220 wide again.
        shapes.push_back({32, rowY[i], rowWidths[i % rowWidths.size()], 22, 11, 0.82, 0.83, 0.87});
    }
    shapes.push_back({380, 820, 520, 44, 10, 0.15, 0.16, 0.20}); // heading
    shapes.push_back({380, 770, 760, 22, 11, 0.75, 0.76, 0.80}); // subheading
    constexpr std::array<double, 10> barHeights{220, 340, 280, 460, 390, 520, 430, 600, 540, 650};
    constexpr std::array<std::array<double, 3>, 5> barColours{{
        {0.35, 0.45, 1.0},
        {0.55, 0.35, 0.98},
        {0.95, 0.45, 0.65},
        {1.0, 0.62, 0.30},
        {0.30, 0.80, 0.60},
    }};
    for (std::size_t i = 0; i < barHeights.size(); ++i) {
        const auto& colour = barColours[i % barColours.size()];
        // Bars are 72 wide and 112 apart, which leaves gaps of 40. The last starts at 400 + 112 ×
        // 9 = 1408 and ends at 1480, inside the picture; the tallest reaches 90 + 650 = 740, below
        // the subheading at 770.
        shapes.push_back({400 + 112.0 * static_cast<double>(i), 90, 72, barHeights[i], 12, colour[0],
                          colour[1], colour[2]});
    }
    return shapes;
}

bool readable(const std::filesystem::path& file, QImage& image) {
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAutoTransform(false);
    image = reader.read();
    return !image.isNull();
}

} // namespace

std::filesystem::path SampleScreenshot::location(const std::filesystem::path& stagingRoot) {
    return StagingWorkspace::demoFolder(stagingRoot) / kFileName;
}

QImage SampleScreenshot::draw() {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.setColorSpace(QColorSpace::SRgb);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Later shapes cover earlier ones. The title bar, at y 940 and 60 high, lands on row 1000 -
    // 940 - 60 = 0.
    for (const Shape& shape : sampleShapes()) {
        // The table counts y from the bottom edge; the image counts rows from the top.
        const QRectF rect(shape.x, kHeight - shape.y - shape.height, shape.width, shape.height);
        QPainterPath path;
        path.addRoundedRect(rect, shape.radius, shape.radius);
        painter.fillPath(path,
                         QColor::fromRgbF(static_cast<float>(shape.red), static_cast<float>(shape.green),
                                          static_cast<float>(shape.blue)));
    }
    // The return value is made before the locals are destroyed, so painting is finished by hand
    // first.
    painter.end();
    return image;
}

std::optional<std::filesystem::path> SampleScreenshot::make(const std::filesystem::path& stagingRoot) {
    const std::filesystem::path file = location(stagingRoot);
    std::error_code error;
    // An existing file is answered whatever it holds; load() is what checks that it decodes. An
    // error from this check counts as missing, and the write is tried.
    if (std::filesystem::exists(file, error)) {
        return file;
    }
    (void)PrivateFiles::createFolders(file.parent_path()); // a failure shows when writing
    QSaveFile out(QString::fromStdString(file.string()));
    // A new file would get the umask's mode; like everything in staging, the sample is the user's alone.
    if (!out.open(QIODevice::WriteOnly) ||
        !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return std::nullopt;
    }
    if (!draw().save(&out, "PNG")) {
        out.cancelWriting();
        return std::nullopt;
    }
    // The real name is touched only here; the earlier returns leave no file under it.
    if (!out.commit()) {
        return std::nullopt;
    }
    return file;
}

SampleScreenshot::Loaded SampleScreenshot::load(const std::filesystem::path& stagingRoot) {
    Loaded loaded;
    loaded.url = make(stagingRoot);
    if (!loaded.url) {
        return loaded;
    }
    if (readable(*loaded.url, loaded.image)) {
        return loaded;
    }
    // Not an image (damaged, or something else under that name): draw it again, once.
    std::error_code error;
    // make() answers any existing file, so without the removal the second try would get the same
    // bad one. If the removal fails, the read below fails too.
    std::filesystem::remove(*loaded.url, error);
    loaded.url = make(stagingRoot);
    if (!loaded.url || !readable(*loaded.url, loaded.image)) {
        // Both members are cleared together, so a path in the result comes with a picture.
        loaded.url.reset();
        loaded.image = QImage();
    }
    return loaded;
}

} // namespace quillory::shell

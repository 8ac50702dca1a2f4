// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the application icon, drawn by the same code as the tray icon, as a scalable SVG and as PNGs for
// the icon theme's fixed sizes: quillory-icons <folder> writes <folder>/scalable/<id>.svg and
// <folder>/<n>x<n>/<id>.png. quillory-icons --symbolic <folder> writes the one-colour icons of GNOME Shell's
// top bar instead: <folder>/tray-symbolic.svg and <folder>/tray-paused-symbolic.svg.
#include "AppIdentity.h"
#include "Toolkit/Glyphs.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>
#include <cstring>

namespace {

// Symbolic icons are drawn on a 16-pixel grid.
bool writeSymbolic(const QDir& out) {
    if (!out.mkpath(QStringLiteral("."))) {
        return false;
    }
    constexpr int kViewBox = 16;
    for (const bool paused : {false, true}) {
        QSvgGenerator svg;
        svg.setFileName(out.filePath(paused ? QStringLiteral("tray-paused-symbolic.svg")
                                            : QStringLiteral("tray-symbolic.svg")));
        svg.setSize(QSize(kViewBox, kViewBox));
        svg.setViewBox(QRect(0, 0, kViewBox, kViewBox));
        svg.setTitle(QString::fromLatin1(quillory::shell::kApplicationName));
        QPainter painter(&svg);
        quillory::island::paintSymbolicAppIcon(painter, QRectF(0, 0, kViewBox, kViewBox), paused);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const bool symbolic = argc == 3 && std::strcmp(argv[1], "--symbolic") == 0;
    if (argc != 2 && !symbolic) {
        std::fprintf(stderr, "usage: quillory-icons [--symbolic] <output folder>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[argc - 1]));
    if (symbolic) {
        return writeSymbolic(out) ? 0 : 1;
    }
    const QString name = QString::fromLatin1(quillory::shell::kApplicationID);

    if (!out.mkpath(QStringLiteral("scalable"))) {
        return 1;
    }
    constexpr int kViewBox = 128;
    QSvgGenerator svg;
    svg.setFileName(out.filePath(QStringLiteral("scalable/") + name + QStringLiteral(".svg")));
    svg.setSize(QSize(kViewBox, kViewBox));
    svg.setViewBox(QRect(0, 0, kViewBox, kViewBox));
    svg.setTitle(QString::fromLatin1(quillory::shell::kApplicationName));
    {
        QPainter painter(&svg);
        quillory::island::paintAppIcon(painter, QRectF(0, 0, kViewBox, kViewBox));
    }
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString folder = QStringLiteral("%1x%1").arg(size);
        if (!out.mkpath(folder) || !quillory::island::renderAppIcon(size).save(out.filePath(
                                       folder + QLatin1Char('/') + name + QStringLiteral(".png")))) {
            return 1;
        }
    }
    return 0;
}

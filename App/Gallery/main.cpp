// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the island's toolkit and views offscreen into a folder, one PNG per state and pixel ratio, so that
// a person can look at every state without a desktop. The font and the dpi are pinned so that runs on
// different machines give the same pictures.
#include "GallerySheets.h"

#include "Toolkit/IslandTheme.h"

#include <QApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("QT_FONT_DPI", "96");
    QApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2 || arguments.at(1).startsWith(QLatin1Char('-'))) {
        err << "usage: gallery OUTPUT_FOLDER [--font FAMILY] [--only PART]\n";
        return 2;
    }
    QString family = QStringLiteral("DejaVu Sans");
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--font"));
        at > 0 && at + 1 < arguments.size()) {
        family = arguments.at(at + 1);
    }
    quillory::island::setIslandFontFamily(family);

    const QDir output(arguments.at(1));
    if (!output.exists() && !QDir().mkpath(output.path())) {
        err << "gallery: cannot create " << output.path() << "\n";
        return 1;
    }
    quillory::gallery::Gallery gallery(output);
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--only"));
        at > 0 && at + 1 < arguments.size()) {
        gallery.setFilter(arguments.at(at + 1));
    }
    quillory::gallery::renderToolkitSheets(gallery);
    quillory::gallery::renderViewSheets(gallery);
    quillory::gallery::renderShellSheets(gallery);
    err << "gallery: " << gallery.writtenCount() << " files in " << output.absolutePath() << "\n";
    return gallery.failedCount() == 0 ? 0 : 1;
}

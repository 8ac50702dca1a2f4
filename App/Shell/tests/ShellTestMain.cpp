// SPDX-License-Identifier: GPL-3.0-or-later
// The shell's tests share one QApplication, render offscreen with a pinned font and step animations by hand
// where they look at them.
#include "Toolkit/IslandTheme.h"
#include "TestMain.h"

#include <QApplication>

std::unique_ptr<QCoreApplication> quillory::test::makeTestApplication(int& argc, char** argv) {
    qputenv("QT_FONT_DPI", "96");
    auto application = std::make_unique<QApplication>(argc, argv);
    application->setQuitOnLastWindowClosed(false);
    quillory::island::setIslandFontFamily(QStringLiteral("DejaVu Sans"));
    return application;
}

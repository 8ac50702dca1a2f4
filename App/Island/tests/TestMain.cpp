// SPDX-License-Identifier: GPL-3.0-or-later
// The island's tests need one QApplication for the whole binary; they render offscreen with a pinned font so
// pixel checks do not depend on the machine's desktop.
#include "IslandTheme.h"
#include "TestMain.h"

#include <QApplication>

std::unique_ptr<QCoreApplication> quillory::test::makeTestApplication(int& argc, char** argv) {
    qputenv("QT_FONT_DPI", "96");
    auto application = std::make_unique<QApplication>(argc, argv);
    quillory::island::setIslandFontFamily(QStringLiteral("DejaVu Sans"));
    return application;
}

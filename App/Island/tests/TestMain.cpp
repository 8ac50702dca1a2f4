// SPDX-License-Identifier: GPL-3.0-or-later
// The island's tests need one QApplication for the whole binary; they render offscreen with a pinned font so
// pixel checks do not depend on the machine's desktop.
#include "IslandTheme.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen"); // test discovery runs without the CTest environment
    }
    qputenv("QT_FONT_DPI", "96");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    quillory::island::setIslandFontFamily(QStringLiteral("DejaVu Sans"));
    return RUN_ALL_TESTS();
}

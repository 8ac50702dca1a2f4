// SPDX-License-Identifier: GPL-3.0-or-later
// The island's tests need one QApplication for the whole binary; they render offscreen with a pinned font so
// pixel checks do not depend on the machine's desktop.
#include "TestMain.h"
#include "Toolkit/IslandTheme.h"

#include <QApplication>

namespace {

QtMessageHandler defaultHandler = nullptr;

// The offscreen platform cannot restack windows and says so each time the island raises one.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("does not support raise()"))) {
        return;
    }
    defaultHandler(type, context, message);
}

} // namespace

std::unique_ptr<QCoreApplication> quillory::test::makeTestApplication(int& argc, char** argv) {
    qputenv("QT_FONT_DPI", "96");
    defaultHandler = qInstallMessageHandler(quietHandler);
    auto application = std::make_unique<QApplication>(argc, argv);
    quillory::island::setIslandFontFamily(QStringLiteral("DejaVu Sans"));
    return application;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// quillory-extension-tables <file>: writes what the GNOME Shell extension takes from the application at build
// time (extensionTables(): the tray menu's titles, the drag types it forwards) as JSON. The extension reads
// the file installed beside it, so the words in Quillory's top-bar menu and the types it reports never come
// from whoever owns the application's name on the bus.
#include "TopBarMenu.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillory-extension-tables FILE\n");
        return 2;
    }
    QSaveFile file(QFile::decodeName(argv[1]));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(quillory::shell::extensionTables()).toJson()) < 0 || !file.commit()) {
        std::fprintf(stderr, "quillory-extension-tables: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

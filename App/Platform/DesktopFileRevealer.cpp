// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileRevealing.h"

#include "FileURI.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>

#include <algorithm>

namespace quillory {
namespace {

// Long enough for a file manager that D-Bus has to start first; a call that times out may still have
// worked, so a timeout does not open the folder as well.
constexpr int kCallTimeoutMilliseconds = 15'000;

// Opens each folder that holds one of the files once, in the files' order.
void openContainingFolders(const std::vector<std::filesystem::path>& files,
                           const DesktopFileRevealer::FolderOpener& open) {
    // A list searched linearly rather than a set, to keep the order: /a/1, /b/2 and /a/3 open /a,
    // then /b.
    std::vector<std::filesystem::path> folders;
    for (const auto& file : files) {
        const std::filesystem::path folder = file.parent_path();
        // A bare file name has an empty parent path and names no folder to open, so it is passed
        // over.
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(folder);
        }
    }
    for (const auto& folder : folders) {
        open(QUrl::fromEncoded(fileURIOf(folder)));
    }
}

} // namespace

// An empty openFolder is replaced here by the desktop's own URL handler, so openFolder_ can be
// called later without a check.
DesktopFileRevealer::DesktopFileRevealer(QDBusConnection bus, FolderOpener openFolder)
    : bus_(std::move(bus)),
      openFolder_(openFolder ? std::move(openFolder)
                             : FolderOpener([](const QUrl& uri) { QDesktopServices::openUrl(uri); })) {}

void DesktopFileRevealer::revealOutputs(const std::vector<std::filesystem::path>& files) {
    if (files.empty()) {
        return;
    }
    // Without a session bus no file manager can be asked, so the folders are opened at once.
    if (!bus_.isConnected()) {
        openContainingFolders(files, openFolder_);
        return;
    }
    QStringList uris;
    for (const auto& file : files) {
        uris << QString::fromLatin1(fileURIOf(file));
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), QStringLiteral("ShowItems"));
    call << uris << QString();
    // The application owns the watcher, and the handler captures copies of the files and the
    // opener instead of this. The answer can therefore still be handled after the revealer is
    // gone.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMilliseconds),
                                                QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, files, opener = openFolder_](QDBusPendingCallWatcher*) {
                         // Deleted later because this code runs inside the watcher's own signal;
                         // error() is still read below.
                         watcher->deleteLater();
                         if (!watcher->isError()) {
                             return;
                         }
                         const QDBusError::ErrorType type = watcher->error().type();
                         if (type == QDBusError::NoReply || type == QDBusError::Timeout ||
                             type == QDBusError::TimedOut) {
                             return;
                         }
                         // Reached on a definite refusal, such as no program providing the
                         // service.
                         openContainingFolders(files, opener);
                     });
}

} // namespace quillory

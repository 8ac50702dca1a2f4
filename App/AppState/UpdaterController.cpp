// SPDX-License-Identifier: GPL-3.0-or-later
#include "UpdaterController.h"

#include <QString>

namespace quillory {
namespace {

// Linux builds carry no update signing key: updates come with the package.
constexpr const char* kUpdaterPublicKey = "";

} // namespace

UpdaterController::UpdaterController(bool startingUpdater, QObject* parent) : QObject(parent) {
    // Nothing to start and nothing to observe: the check stays unavailable.
    Q_UNUSED(startingUpdater);
}

bool UpdaterController::isUpdaterConfigured(PlatformChoice platform) {
    return isUpdaterConfigured(platform, QVariant(QString::fromUtf8(kUpdaterPublicKey)));
}

bool UpdaterController::isUpdaterConfigured(PlatformChoice platform, const QVariant& publicKeyEntry) {
    if (platform == PlatformChoice::null) {
        return false;
    }
    if (publicKeyEntry.typeId() != QMetaType::QString) {
        return false;
    }
    const QString key = publicKeyEntry.toString().trimmed();
    return !key.isEmpty() && !key.startsWith(QStringLiteral("PLACEHOLDER"));
}

void UpdaterController::checkForUpdates() {}

} // namespace quillory

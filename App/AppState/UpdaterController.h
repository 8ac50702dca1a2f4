// SPDX-License-Identifier: GPL-3.0-or-later
// The update wrapper. On Linux updates come with the distribution's package, so there is no update framework
// to start: the wrapper is never configured, has no framework controller and never offers an update check.
// The rule that decides whether an installation is configured for updates is kept, so that a build that
// carries a signing key would be judged the same way.
#pragma once

#include "PlatformChoice.h"

#include <QObject>
#include <QVariant>

namespace quillory {

class UpdaterController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    // `startingUpdater` asks for the framework to be started; there is none to start on Linux.
    explicit UpdaterController(bool startingUpdater, QObject* parent = nullptr);

    // Whether this installation is configured for updates: never on the null platform (test runs), otherwise
    // when the compiled-in public signing key is usable (empty in every Linux build).
    [[nodiscard]] static bool isUpdaterConfigured(PlatformChoice platform);
    // The rule itself: not on the null platform, and the key entry is a string that, trimmed of white space
    // and new lines, is neither empty nor begins with "PLACEHOLDER". An absent entry or one of another type
    // is not.
    [[nodiscard]] static bool isUpdaterConfigured(PlatformChoice platform, const QVariant& publicKeyEntry);

    // Whether an update check can be started now; false while no framework runs.
    [[nodiscard]] bool canCheckForUpdates() const { return canCheckForUpdates_; }
    // Starts an update check when there is a framework controller; without one nothing happens.
    void checkForUpdates();

signals:
    void canCheckForUpdatesChanged();

private:
    bool canCheckForUpdates_ = false;
};

} // namespace quillory

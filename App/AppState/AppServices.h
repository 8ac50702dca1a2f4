// SPDX-License-Identifier: GPL-3.0-or-later
// What the app state needs from the shell besides the engines: the access under which renames in
// place (and their undo) run, and the update wrapper.
#pragma once

#include "EngineProtocols.h"
#include "UpdaterController.h"

#include <memory>

namespace quillory {

class AppServices {
public:
    virtual ~AppServices() = default;
    [[nodiscard]] virtual std::shared_ptr<const FileRenameAccessProviding> renameAccess() const = 0;
    // The update wrapper's answer; observe `updater().canCheckForUpdatesChanged` to follow it.
    [[nodiscard]] virtual bool canCheckForUpdates() const = 0;
    [[nodiscard]] virtual UpdaterController& updater() = 0;
};

// The shell's services: renames in place wherever the folder is writable, and the update wrapper started
// when the installation is configured for updates (never on the null platform).
class StandardAppServices final : public AppServices {
public:
    explicit StandardAppServices(PlatformChoice platform);

    [[nodiscard]] std::shared_ptr<const FileRenameAccessProviding> renameAccess() const override {
        return access_;
    }
    [[nodiscard]] bool canCheckForUpdates() const override { return updater_.canCheckForUpdates(); }
    [[nodiscard]] UpdaterController& updater() override { return updater_; }

private:
    UpdaterController updater_;
    std::shared_ptr<const FileRenameAccessProviding> access_;
};

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
// What the app state needs from the shell besides the engines: the access under which renames in
// place (and their undo) run.
#pragma once

#include "EngineProtocols.h"

#include <memory>

namespace quillory {

class AppServices {
public:
    virtual ~AppServices() = default;
    [[nodiscard]] virtual std::shared_ptr<const FileRenameAccessProviding> renameAccess() const = 0;
};

// The shell's services: renames in place wherever the folder is writable.
class StandardAppServices final : public AppServices {
public:
    StandardAppServices();

    [[nodiscard]] std::shared_ptr<const FileRenameAccessProviding> renameAccess() const override {
        return access_;
    }

private:
    std::shared_ptr<const FileRenameAccessProviding> access_;
};

} // namespace quillory

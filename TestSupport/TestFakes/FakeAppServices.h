// SPDX-License-Identifier: GPL-3.0-or-later
// The application's services for an app state made in a test or a gallery scene: renames in place are allowed
// everywhere.
#pragma once

#include "AppServices.h"

#include <functional>
#include <memory>

namespace quillory::test {

class AllowingRenameAccess final : public FileRenameAccessProviding {
public:
    [[nodiscard]] bool canRenameInPlace(const std::filesystem::path&) const override { return true; }
    void performWithAccess(const std::filesystem::path&,
                           const std::function<void()>& operation) const override {
        operation();
    }
};

class FakeAppServices final : public AppServices {
public:
    [[nodiscard]] std::shared_ptr<const FileRenameAccessProviding> renameAccess() const override {
        return access;
    }

    std::shared_ptr<const FileRenameAccessProviding> access = std::make_shared<AllowingRenameAccess>();
};

} // namespace quillory::test

// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppServices.h"

namespace quillory {

StandardAppServices::StandardAppServices(PlatformChoice platform)
    : updater_(UpdaterController::isUpdaterConfigured(platform)),
      access_(std::make_shared<UnrestrictedFileRenameAccess>()) {}

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppServices.h"

namespace quillory {

StandardAppServices::StandardAppServices() : access_(std::make_shared<UnrestrictedFileRenameAccess>()) {}

} // namespace quillory

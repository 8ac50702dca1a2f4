// SPDX-License-Identifier: GPL-3.0-or-later
// The sandbox library is not part of this build yet: every layer is reported as not applied.
#include "WorkerConfinement.h"

namespace quillory {

ConfinementReport confineWorker(const std::vector<std::filesystem::path>& /*writableFolders*/) {
    return ConfinementReport{{}, {"sandbox: not part of this build"}};
}

} // namespace quillory

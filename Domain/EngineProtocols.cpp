// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineProtocols.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory {

bool UnrestrictedFileRenameAccess::canRenameInPlace(const std::filesystem::path& folder) const {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
    }
    // Creating and removing entries needs write and search permission, judged with the effective ids.
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

void UnrestrictedFileRenameAccess::performWithAccess(const std::filesystem::path&,
                                                     const std::function<void()>& operation) const {
    operation();
}

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
// The uuid of the project's GNOME Shell extension, in one place: the folder the extension is installed in
// (share/gnome-shell/extensions/<uuid>/) and its metadata carry it, the application asks the shell about the
// extension by it, and the texts that tell how to turn the extension on name it. The extension's build reads
// the value from the line below.
#pragma once

namespace quillory {

inline constexpr const char* kGnomeShellExtensionUUID = "quillory@quillory.app";

} // namespace quillory

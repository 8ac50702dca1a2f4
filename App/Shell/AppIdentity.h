// SPDX-License-Identifier: GPL-3.0-or-later
// The names the desktop knows the application by: the desktop entry and icon, the autostart entry and the
// single-instance socket all use the application ID.
#pragma once

namespace quillory::shell {

inline constexpr const char* kApplicationID = "app.quillory.Quillory";
inline constexpr const char* kApplicationName = "Quillory";
inline constexpr const char* kOrganizationName = "quillory";
inline constexpr const char* kExecutableName = "quillory";

} // namespace quillory::shell

// SPDX-License-Identifier: GPL-3.0-or-later
// "file:" URIs both ways, byte-exact: Linux file names are bytes, not necessarily UTF-8, so paths are
// percent-encoded and decoded byte by byte rather than through a Unicode URL type. URIs that other programs
// hand us are outside input: only local, absolute paths without an encoded NUL come out.
#pragma once

#include <QByteArray>

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace quillory {

// "file://<host>/<percent-encoded path>" of an absolute path; the host is empty for this machine.
[[nodiscard]] QByteArray fileURIOf(const std::filesystem::path& path, std::string_view host = {});

// The text/uri-list form of local paths: one URI per path, each followed by CRLF.
[[nodiscard]] QByteArray uriListOf(const std::vector<std::filesystem::path>& paths);

// The local path of one "file:" URI. Absent for other schemes, a host that is not this machine, a relative
// or empty path, a malformed escape or an encoded NUL.
[[nodiscard]] std::optional<std::filesystem::path> localPathFromURI(std::string_view uri);

// The entries of a uri-list (CRLF or LF separated, '#' comment lines) that name local paths, in order.
[[nodiscard]] std::vector<std::filesystem::path> localPathsFromURIList(const QByteArray& uriList);

// This machine's host name, as URIs name it.
[[nodiscard]] const std::string& localHostName();

} // namespace quillory

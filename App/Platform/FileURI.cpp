// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileURI.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <unistd.h>

namespace quillory {
namespace {

// Converts between local paths and file URIs as plain bytes. Encoding walks the path and escapes
// what isn't unreserved or a slash; decoding trims the text, checks scheme and host, cuts off
// query and fragment, and only then resolves the escapes. The list functions apply these
// conversions entry by entry, and reading a list skips entries that give no local path. The
// machine's host name is looked up once and shared by later checks.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Gives -1 for anything but a hex digit, which the decoder takes as a malformed escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// One bad escape rejects the whole text instead of being kept literally. "%41" gives 4 * 16 + 1 =
// 65, the letter A.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: "%4" has size 2, and 0 + 2 >= 2 rejects it before
        // anything is read past the end.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        const char byte = static_cast<char>(high * 16 + low);
        // System calls end a path at the first NUL, so an encoded one would make them open a
        // different, shorter path than the one checked here.
        if (byte == '\0') {
            return std::nullopt;
        }
        bytes.push_back(byte);
        i += 2;
    }
    return bytes;
}

std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Explicit ASCII ranges keep the result independent of the locale; bytes from 0x80 up are always
// escaped.
bool isUnreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

} // namespace

const std::string& localHostName() {
    static const std::string name = [] {
        // One byte less than the buffer is offered, so the last stays zero and the string ends
        // even if the name was cut off. A failed call gives an empty name, kept for the life of
        // the process.
        char buffer[256] = {};
        if (::gethostname(buffer, sizeof buffer - 1) != 0) {
            return std::string();
        }
        return std::string(buffer);
    }();
    return name;
}

QByteArray fileURIOf(const std::filesystem::path& path, std::string_view host) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray uri("file://");
    uri.append(host.data(), static_cast<qsizetype>(host.size()));
    // Unsigned, because a negative char would give a negative index into the hex digits. A space
    // (0x20) becomes %20, and byte 0xC3 becomes %C3.
    for (const unsigned char byte : path.string()) {
        if (isUnreserved(byte) || byte == '/') {
            uri.append(static_cast<char>(byte));
        } else {
            uri.append('%');
            uri.append(kHex[byte >> 4]);
            uri.append(kHex[byte & 0xf]);
        }
    }
    return uri;
}

QByteArray uriListOf(const std::vector<std::filesystem::path>& paths) {
    QByteArray list;
    for (const auto& path : paths) {
        list += fileURIOf(path) + "\r\n";
    }
    return list;
}

std::optional<std::filesystem::path> localPathFromURI(std::string_view uri) {
    uri = trimmed(uri);
    constexpr std::string_view kScheme = "file:";
    if (uri.size() < kScheme.size() || !equalsIgnoringCase(uri.substr(0, kScheme.size()), kScheme)) {
        return std::nullopt;
    }
    std::string_view rest = uri.substr(kScheme.size());
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !equalsIgnoringCase(host, "localhost") &&
            (localHostName().empty() || !equalsIgnoringCase(host, localHostName()))) {
            return std::nullopt;
        }
        rest.remove_prefix(slash);
    }
    // Must come before decoding: a literal '#' starts a fragment, while "%23" is part of the file
    // name and turns into '#' afterwards.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.empty() || rest.front() != '/') {
        return std::nullopt;
    }
    std::optional<std::string> path = percentDecoded(rest);
    if (!path || path->empty() || path->front() != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(*path);
}

std::vector<std::filesystem::path> localPathsFromURIList(const QByteArray& uriList) {
    std::vector<std::filesystem::path> paths;
    const std::string_view text(uriList.constData(), static_cast<std::size_t>(uriList.size()));
    std::size_t start = 0;
    // Equality is allowed so that the text after the last line feed gets its turn, even when
    // empty; start then becomes size + 1 and ends the loop. Trimming removes the CR that splitting
    // at LF leaves behind.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = trimmed(text.substr(start, end - start));
        if (!line.empty() && line.front() != '#') {
            if (auto path = localPathFromURI(line)) {
                paths.push_back(std::move(*path));
            }
        }
        start = end + 1;
    }
    return paths;
}

} // namespace quillory

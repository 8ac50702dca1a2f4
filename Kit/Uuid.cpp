// SPDX-License-Identifier: GPL-3.0-or-later
#include "Uuid.h"

#include <uuid/uuid.h>

namespace quillory {

// Wraps libuuid's generate, parse and unparse calls around the 16-byte array.
Uuid Uuid::random() {
    Uuid result;
    ::uuid_generate_random(result.bytes_.data());
    return result;
}

std::optional<Uuid> Uuid::parse(const std::string& text) {
    // Also refuses 36 valid characters followed by a null and more text, which c_str() would hide
    // from uuid_parse.
    if (text.size() != 36) {
        return std::nullopt;
    }
    Uuid result;
    if (::uuid_parse(text.c_str(), result.bytes_.data()) != 0) {
        return std::nullopt;
    }
    return result;
}

std::string Uuid::text() const {
    char buffer[37];
    ::uuid_unparse_upper(bytes_.data(), buffer);
    return buffer;
}

} // namespace quillory

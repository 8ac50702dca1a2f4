// SPDX-License-Identifier: GPL-3.0-or-later
// Random UUIDs, written in canonical form: 36 upper-case hexadecimal characters in groups 8-4-4-4-12.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quillory {

class Uuid {
public:
    [[nodiscard]] static Uuid random();
    // Accepts the canonical form in either letter case; anything else is absent.
    [[nodiscard]] static std::optional<Uuid> parse(const std::string& text);

    [[nodiscard]] std::string text() const; // upper case
    auto operator<=>(const Uuid&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace quillory

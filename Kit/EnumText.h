// SPDX-License-Identifier: GPL-3.0-or-later
// The closed vocabularies are stored (preferences, artifact metadata) by their raw text, which equals the case
// name. Each enumeration lists its cases once in an EnumTraits specialisation; everything else is derived here.
// A case whose raw text changed keeps its former text readable: the specialisation then also has
// `formerCases`, pairs of the same form that fromRawValue reads and nothing writes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillory {

template <class E>
struct EnumTraits; // specialise with: static constexpr std::array<std::pair<E, std::string_view>, N> cases
                   // (or a span over such pairs, for a vocabulary whose cases come from a table of its own)

template <class E>
[[nodiscard]] constexpr std::string_view rawValue(E value) {
    for (const auto& [caseValue, text] : EnumTraits<E>::cases) {
        if (caseValue == value) {
            return text;
        }
    }
    return {};
}

// Exact, case-sensitive match of the raw text.
template <class E>
[[nodiscard]] constexpr std::optional<E> fromRawValue(std::string_view text) {
    for (const auto& [caseValue, caseText] : EnumTraits<E>::cases) {
        if (caseText == text) {
            return caseValue;
        }
    }
    if constexpr (requires { EnumTraits<E>::formerCases; }) {
        for (const auto& [caseValue, caseText] : EnumTraits<E>::formerCases) {
            if (caseText == text) {
                return caseValue;
            }
        }
    }
    return std::nullopt;
}

// Every case in declaration order.
template <class E>
[[nodiscard]] std::vector<E> allCases() {
    std::vector<E> result;
    result.reserve(EnumTraits<E>::cases.size());
    for (const auto& entry : EnumTraits<E>::cases) {
        result.push_back(entry.first);
    }
    return result;
}

} // namespace quillory

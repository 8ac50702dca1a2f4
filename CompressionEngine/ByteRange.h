// SPDX-License-Identifier: GPL-3.0-or-later
// Bounds-checked reads for the byte parsers (PNG/WebP chunks, JPEG segments, HEIF boxes, GIF blocks). Every
// offset and length from a file is untrusted: sums are formed with overflow checks in 64 bits, and a read
// that would leave the buffer answers "absent" instead of touching memory past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quillory::bytes {

// a + b when both are non-negative and the sum fits in int64.
[[nodiscard]] inline std::optional<std::int64_t> checkedAdd(std::int64_t a, std::int64_t b) {
    if (a < 0 || b < 0) {
        return std::nullopt;
    }
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return std::nullopt;
    }
    return sum;
}

// True when [offset, offset + length) lies inside a buffer of `size` bytes.
[[nodiscard]] inline bool rangeFits(std::int64_t offset, std::int64_t length, std::int64_t size) {
    const auto end = checkedAdd(offset, length);
    return end && *end <= size;
}

template <int N>
[[nodiscard]] inline std::optional<std::uint64_t> readBE(std::span<const std::uint8_t> data,
                                                         std::int64_t offset) {
    if (!rangeFits(offset, N, static_cast<std::int64_t>(data.size()))) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (int i = 0; i < N; ++i) {
        value = (value << 8) | data[static_cast<std::size_t>(offset) + i];
    }
    return value;
}

template <int N>
[[nodiscard]] inline std::optional<std::uint64_t> readLE(std::span<const std::uint8_t> data,
                                                         std::int64_t offset) {
    if (!rangeFits(offset, N, static_cast<std::int64_t>(data.size()))) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (int i = N - 1; i >= 0; --i) {
        value = (value << 8) | data[static_cast<std::size_t>(offset) + i];
    }
    return value;
}

// Appends integers to a byte vector.
template <class Vector> inline void appendBE32(Vector& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}
template <class Vector> inline void appendLE32(Vector& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 24));
}

} // namespace quillory::bytes

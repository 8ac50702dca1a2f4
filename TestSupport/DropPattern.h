// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes the test drag source generates for `--bytes N`, so that a test can check every byte it received.
#pragma once

#include <cstddef>

namespace quillory::test {

// Not constant, and not periodic in any piece size a transfer might use.
[[nodiscard]] inline char dropPatternByte(std::size_t index) {
    return static_cast<char>((index * 7 + index / 251) & 0xff);
}

} // namespace quillory::test

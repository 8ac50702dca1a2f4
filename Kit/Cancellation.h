// SPDX-License-Identifier: GPL-3.0-or-later
// Cooperative cancellation: work takes a std::stop_token and checks it between stages. A cancelled run ends
// with CancellationError, which is never shown as a failure.
#pragma once

#include <exception>
#include <stop_token>

namespace quillory {

struct CancellationError : std::exception {
    [[nodiscard]] const char* what() const noexcept override { return "cancelled"; }
};

// Throws CancellationError when stop was requested on `token`.
inline void checkCancellation(const std::stop_token& token) {
    if (token.stop_requested()) {
        throw CancellationError();
    }
}

} // namespace quillory

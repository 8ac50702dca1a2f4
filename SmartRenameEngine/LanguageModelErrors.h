// SPDX-License-Identifier: GPL-3.0-or-later
// The two failures of a language-model call. Callers only test which one was thrown; neither is ever shown to
// the user, because the deterministic name stands in for both.
#pragma once

#include <exception>

namespace quillory {

struct LanguageModelUnavailable : std::exception {
    [[nodiscard]] const char* what() const noexcept override { return "language model unavailable"; }
};

struct LanguageModelTimedOut : std::exception {
    [[nodiscard]] const char* what() const noexcept override { return "language model timed out"; }
};

} // namespace quillory

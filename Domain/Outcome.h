// SPDX-License-Identifier: GPL-3.0-or-later
// How a result crosses a thread: a value or a Failure, never an exception.
#pragma once

#include "QuilloryError.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quillory {

struct Failure {
    enum class Kind {
        cancelled,  // the caller cancelled; never reported to the user
        quillory,   // a QuilloryError (see `error`)
        fileSystem, // a file error that shows its own description
        other,      // anything else; `description` says what
    };

    Kind kind = Kind::other;
    std::optional<QuilloryError> error;
    std::string description; // the text a card shows (empty for a cancellation)

    [[nodiscard]] static Failure cancelled() { return Failure{Kind::cancelled, std::nullopt, {}}; }
    [[nodiscard]] static Failure from(const QuilloryError& error) {
        return Failure{Kind::quillory, error, error.localizedDescription()};
    }
    // Classifies the exception in flight (or `exception`).
    [[nodiscard]] static Failure from(std::exception_ptr exception);

    [[nodiscard]] bool isCancellation() const { return kind == Kind::cancelled; }
};

template <class T>
using Outcome = std::variant<T, Failure>;

template <class T>
[[nodiscard]] bool succeeded(const Outcome<T>& outcome) {
    return outcome.index() == 0;
}

// Runs `body` and turns whatever it throws into a Failure.
template <class T, class Body>
[[nodiscard]] Outcome<T> captureOutcome(Body&& body) noexcept {
    try {
        return Outcome<T>(std::in_place_index<0>, std::forward<Body>(body)());
    } catch (...) {
        return Outcome<T>(std::in_place_index<1>, Failure::from(std::current_exception()));
    }
}

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
// The QuilloryError an operation throws, for comparing its case and payload in one expectation.
#pragma once

#include "QuilloryError.h"

#include <gtest/gtest.h>

#include <functional>

namespace quillory::test {

inline QuilloryError caughtError(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const QuilloryError& error) {
        return error;
    }
    ADD_FAILURE() << "no QuilloryError thrown";
    return QuilloryError::nothingToUndo();
}

} // namespace quillory::test

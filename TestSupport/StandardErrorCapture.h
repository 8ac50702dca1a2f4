// SPDX-License-Identifier: GPL-3.0-or-later
// What the process writes to standard error while some code runs: the descriptor itself is captured, so
// what C libraries print is caught as well as our own lines.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>

namespace quillory::test {

inline std::string standardErrorOf(const std::function<void()>& body) {
    std::fflush(stderr);
    FILE* capture = std::tmpfile();
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(::fileno(capture), STDERR_FILENO);
    body();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::string text;
    std::rewind(capture);
    for (int c = std::fgetc(capture); c != EOF; c = std::fgetc(capture)) {
        text.push_back(static_cast<char>(c));
    }
    std::fclose(capture);
    return text;
}

} // namespace quillory::test

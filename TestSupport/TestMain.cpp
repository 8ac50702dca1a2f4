// SPDX-License-Identifier: GPL-3.0-or-later
// The main() of every test binary. Each binary carries its own default environment (the platform layer to
// use, Qt's platform plugin), set here before anything reads it, so a test behaves the same whether CTest,
// test discovery or a developer starts the binary. A binary that needs a Qt application object for all of its
// tests defines makeTestApplication(); the default makes none.
#include "TestMain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

extern const char* const kQuilloryTestEnvironment; // "NAME=value;NAME=value", generated per binary

namespace quillory::test {

__attribute__((weak)) std::unique_ptr<QCoreApplication> makeTestApplication(int& /*argc*/, char** /*argv*/) {
    return nullptr;
}

} // namespace quillory::test

namespace {

void applyEnvironment(std::string_view assignments) {
    while (!assignments.empty()) {
        const std::size_t end = assignments.find(';');
        const std::string_view assignment = assignments.substr(0, end);
        const std::size_t equals = assignment.find('=');
        if (equals != std::string_view::npos && equals > 0) {
            const std::string name(assignment.substr(0, equals));
            const std::string value(assignment.substr(equals + 1));
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        if (end == std::string_view::npos) {
            break;
        }
        assignments.remove_prefix(end + 1);
    }
}

} // namespace

int main(int argc, char** argv) {
    applyEnvironment(kQuilloryTestEnvironment);
    // Real engine work in the engine worker gets a time budget; under the sanitizers on a loaded machine it
    // may take far longer than a user would ever wait, and no test may depend on it finishing in time.
    ::setenv("QUILLORY_CALL_TIME_LIMIT", "3600", 0);
    ::testing::InitGoogleTest(&argc, argv);
    const std::unique_ptr<QCoreApplication> application = quillory::test::makeTestApplication(argc, argv);
    return RUN_ALL_TESTS();
}

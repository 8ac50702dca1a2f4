// SPDX-License-Identifier: GPL-3.0-or-later
// What a test binary may provide to the shared test main (TestMain.cpp).
#pragma once

#include <QCoreApplication>

#include <memory>

namespace quillory::test {

// The application object that lives for the whole test run, made after the binary's environment is set and
// after GoogleTest has taken its own arguments. Define it in one of a binary's test files to have one.
std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv);

} // namespace quillory::test

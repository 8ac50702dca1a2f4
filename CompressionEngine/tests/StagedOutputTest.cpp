// SPDX-License-Identifier: GPL-3.0-or-later
#include "StagedOutput.h"

#include <gtest/gtest.h>

#include <cctype>

using namespace quillory;

// Checks the names given to staged files and the order in which files are merged. Both tests work
// on path values alone and compare returned paths with expected ones.
TEST(StagedOutput, StagedNamesAreFreshUpperCaseUUIDs) {
    const auto first = stagedFileURL("/work", "pdf");
    const auto second = stagedFileURL("/work", "pdf");
    EXPECT_NE(first, second);
    EXPECT_EQ(first.parent_path(), std::filesystem::path("/work"));
    // 8-4-4-4-12 upper-case hexadecimal digits, then the extension.
    const std::string name = first.filename().string();
    const std::string shape = "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX.pdf";
    // Fatal, because the loop below indexes the name by the positions of the 40-character shape.
    ASSERT_EQ(name.size(), shape.size()) << name;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool hexDigit = std::isdigit(static_cast<unsigned char>(name[i])) || (name[i] >= 'A' && name[i] <= 'F');
        EXPECT_TRUE(shape[i] == 'X' ? hexDigit : name[i] == shape[i]) << name;
    }
}

TEST(StagedOutput, MergeOrderIsNaturalCaseInsensitiveAndStable) {
    // The differing folders tell equal names apart: /b, /d and /e must stay in that order. Numbers
    // compare by value, so 2 precedes 10, which a character comparison would reverse.
    const std::vector<std::filesystem::path> given{"/a/Scan 10.pdf", "/b/scan 2.pdf", "/c/Scan 1.pdf",
                                                   "/d/Scan 2.pdf", "/e/scan 2.pdf"};
    const std::vector<std::filesystem::path> expected{"/c/Scan 1.pdf", "/b/scan 2.pdf", "/d/Scan 2.pdf",
                                                      "/e/scan 2.pdf", "/a/Scan 10.pdf"};
    // Equal under the comparison ("scan 2" vs "Scan 2" differ only in case) keeps the given order.
    EXPECT_EQ(sortedByFileName(given), expected);
}

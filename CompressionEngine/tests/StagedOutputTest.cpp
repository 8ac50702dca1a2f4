// SPDX-License-Identifier: GPL-3.0-or-later
#include "StagedOutput.h"

#include <gtest/gtest.h>

#include <regex>

using namespace quillory;

TEST(StagedOutput, StagedNamesAreFreshUpperCaseUUIDs) {
    const auto first = stagedFileURL("/work", "pdf");
    const auto second = stagedFileURL("/work", "pdf");
    EXPECT_NE(first, second);
    EXPECT_EQ(first.parent_path(), std::filesystem::path("/work"));
    EXPECT_TRUE(std::regex_match(first.filename().string(),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.pdf")));
}

TEST(StagedOutput, MergeOrderIsNaturalCaseInsensitiveAndStable) {
    const std::vector<std::filesystem::path> given{"/a/Scan 10.pdf", "/b/scan 2.pdf", "/c/Scan 1.pdf",
                                                   "/d/Scan 2.pdf", "/e/scan 2.pdf"};
    const std::vector<std::filesystem::path> expected{"/c/Scan 1.pdf", "/b/scan 2.pdf", "/d/Scan 2.pdf",
                                                      "/e/scan 2.pdf", "/a/Scan 10.pdf"};
    // Equal under the comparison ("scan 2" vs "Scan 2" differ only in case) keeps the given order.
    EXPECT_EQ(sortedByFileName(given), expected);
}

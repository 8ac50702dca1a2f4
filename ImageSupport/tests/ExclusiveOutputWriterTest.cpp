// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExclusiveOutputWriter.h"

#include "Cancellation.h"
#include "CaughtError.h"
#include "QuilloryError.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <fstream>

namespace quillory {
namespace {

using testing::TempFolder;

TEST(ExclusiveOutputWriter, FailuresAndCancellationRemoveOnlyWhatThisCallWrote) {
    TempFolder folder;
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    // Cancelled after the write: the new file goes again.
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW((void)ExclusiveOutputWriter::write(bytes, folder.path(), "x", "png", stopped.get_token()),
                 CancellationError);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

    // The output folder is a file: the folder's name is reported.
    std::ofstream(folder / "blocked") << "file";
    EXPECT_EQ(test::caughtError(
                  [&] { (void)ExclusiveOutputWriter::write(bytes, folder / "blocked", "x", "png", {}); }),
              QuilloryError::outputWriteFailed("blocked", ENOTDIR));

    // Every candidate taken: 32 attempts, then the stem; nothing that existed is touched.
    std::filesystem::create_directories(folder / "full");
    std::ofstream(folder / "full" / "x.png") << "old";
    for (int i = 2; i <= 40; ++i) {
        std::ofstream(folder / "full" / ("x_" + std::to_string(i) + ".png")) << "old";
    }
    std::filesystem::path written = ExclusiveOutputWriter::write(bytes, folder / "full", "x", "png", {});
    EXPECT_EQ(written.filename(), "x_41.png");

    // A create refused for another reason (here: the candidate name is too long) removes nothing.
    const std::string longStem(300, 'n');
    EXPECT_EQ(test::caughtError(
                  [&] { (void)ExclusiveOutputWriter::write(bytes, folder / "full", longStem, "png", {}); }),
              QuilloryError::outputWriteFailed(longStem + ".png", ENAMETOOLONG));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "full"), {}), 41);
}

} // namespace
} // namespace quillory

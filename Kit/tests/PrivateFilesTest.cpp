// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrivateFiles.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using namespace quillory;
using test::TestFolder;

namespace {

// Checks the permission bits PrivateFiles gives to folders, new files and files that already
// exist, reading them back through modeOf. That uses lstat, so a link would show its own mode and
// not its target's, and the mask drops the file type bits. The umask belongs to the whole process,
// so the test that changes it puts it back at the end, along with the kept user umask.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

const std::uint8_t kBytes[] = {1, 2, 3};

} // namespace

// What is made is private; what existed keeps its mode and its contents; a link is never followed.
TEST(PrivateFiles, MakesPrivateAndLeavesWhatExistedAlone) {
    const TestFolder folder;
    std::filesystem::create_directory(folder / "existing");
    ::chmod((folder / "existing").c_str(), 0755);
    // Makes two levels in one call; only a and b are new, so only they get 0700.
    EXPECT_EQ(PrivateFiles::createFolders(folder / "existing/a/b"), 0);
    EXPECT_EQ(PrivateFiles::createFolders(folder / "existing/a/b"), 0) << "an existing folder is fine";
    EXPECT_EQ(modeOf(folder / "existing"), 0755u);
    EXPECT_EQ(modeOf(folder / "existing/a"), 0700u);
    EXPECT_EQ(modeOf(folder / "existing/a/b"), 0700u);

    EXPECT_EQ(PrivateFiles::writeNewFile(folder / "existing/a/out.png", kBytes), 0);
    EXPECT_EQ(modeOf(folder / "existing/a/out.png"), 0600u);
    EXPECT_EQ(test::readFile(folder / "existing/a/out.png"), std::string("\1\2\3"));
    // Empty contents are passed so that a truncated file would show up in the next check.
    EXPECT_EQ(PrivateFiles::writeNewFile(folder / "existing/a/out.png", {}), EEXIST);
    EXPECT_EQ(test::readFile(folder / "existing/a/out.png"), std::string("\1\2\3"));

    const auto blocking = folder.write("file", "x");
    EXPECT_EQ(PrivateFiles::createFolders(blocking / "below"), ENOTDIR);
    EXPECT_EQ(PrivateFiles::writeNewFile(folder / "missing/out.png", kBytes), ENOENT);

    const auto library = folder.write("written-by-a-library.pdf", "%PDF");
    ::chmod(library.c_str(), 0644);
    EXPECT_EQ(PrivateFiles::setFileMode(library, PrivateFiles::kFileMode), 0);
    EXPECT_EQ(modeOf(library), 0600u);
    const auto target = folder.write("someone-elses.txt", "x");
    ::chmod(target.c_str(), 0644);
    std::filesystem::create_symlink(target, folder / "link.pdf");
    // Following the link would turn the target's 0644 into 0600, which the next line rules out.
    EXPECT_NE(PrivateFiles::setFileMode(folder / "link.pdf", PrivateFiles::kFileMode), 0);
    EXPECT_EQ(modeOf(target), 0644u);
}

// A result gets 0666 less the user's umask, also in a process that narrowed its own umask after keeping the
// user's (as the engine worker does).
TEST(PrivateFiles, ResultsGetTheUsersModeWhateverThisProcesssUmask) {
    const TestFolder folder;
    const mode_t previous = ::umask(002);
    EXPECT_EQ(PrivateFiles::resultFileMode(), 0664u) << "this process's umask, read without changing it";
    // umask returns the mask it replaces, so this reads the current value while setting the same
    // one again.
    EXPECT_EQ(::umask(002), 002u);
    PrivateFiles::keepUserUmask(022);
    ::umask(077);
    // 0666 less the kept 022 gives 0644; the current 077 would give 0600.
    EXPECT_EQ(PrivateFiles::resultFileMode(), 0644u);
    // Creating a file with 0644 under umask 077 yields only 0600, so the requested mode has to be
    // applied regardless of the umask.
    EXPECT_EQ(PrivateFiles::writeNewFile(folder / "result.png", kBytes, PrivateFiles::resultFileMode()), 0);
    EXPECT_EQ(modeOf(folder / "result.png"), 0644u);
    EXPECT_EQ(PrivateFiles::writeNewFile(folder / "work.png", kBytes), 0);
    EXPECT_EQ(modeOf(folder / "work.png"), 0600u) << "work files stay private";
    const auto library = folder.write("written-by-a-library.pdf", "%PDF");
    ::chmod(library.c_str(), 0600);
    EXPECT_EQ(PrivateFiles::setFileMode(library, PrivateFiles::resultFileMode()), 0);
    EXPECT_EQ(modeOf(library), 0644u);
    ::umask(previous);
    PrivateFiles::keepUserUmask(previous);
}

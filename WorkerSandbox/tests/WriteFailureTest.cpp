// SPDX-License-Identifier: GPL-3.0-or-later
// Results that can't be saved: a full disk, a read-only one and a folder the process may not write to, made
// real in a forked child (tmpfs mounts in a mount namespace of the child's own, which vanish with it). Every
// engine's error names the user's file and the cause, never a staged file's UUID name or a session folder,
// and leaves nothing half-written behind.
#include "EngineRuns.h"
#include "ForkedChild.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quillory {
namespace {

using test::ChildChannel;
using test::ChildReport;
using test::runInChild;
using test::TestFolder;

bool writeText(const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

// A mount namespace of this process's own, whose mounts never reach the rest of the system: directly as
// root, else inside a new user namespace where the process is root.
bool enterPrivateMountNamespace() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !writeText("/proc/self/setgroups", "deny") ||
            !writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return false;
        }
    }
    return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool mountSmallDisk(const std::filesystem::path& at) {
    std::filesystem::create_directories(at);
    return ::mount("quillory-test", at.c_str(), "tmpfs", 0, "size=512k,mode=0700") == 0;
}

// Fills the disk at `folder` to the last byte.
void fill(const std::filesystem::path& folder) {
    const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(4096, 'f');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
}

// Root reads and writes past a folder's mode; without these capabilities its mode holds for it too.
bool dropFileAccessOverride() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        data[0].effective &= ~(1U << capability);
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

std::size_t entriesIn(const std::filesystem::path& folder) {
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        ++count;
    }
    return count;
}

struct Trouble {
    const char* what;
    const char* folder;
    const char* message; // %s: the user's file
};

const Trouble kTroubles[] = {
    {"a full disk", "Full", "There isn't enough free space to save %s."},
    {"a read-only disk", "ReadOnly", "Couldn't save %s because the disk is read-only."},
    {"a folder it may not write to", "Refused",
     "Couldn't save %s because writing to the folder isn't permitted."},
};

std::string expectedMessage(const Trouble& trouble, const std::string& name) {
    std::string text = trouble.message;
    text.replace(text.find("%s"), 2, name);
    return text;
}

TEST(WriteFailures, EveryEngineNamesTheUsersFileAndTheCause) {
    const TestFolder folder;
    std::filesystem::create_directories(folder / "Inputs");
    const std::vector<test::EngineRun> runs = test::engineRuns();

    const ChildReport child = runInChild([&](const ChildChannel& out) {
        for (const auto& run : runs) {
            run.makeInput(folder / "Inputs" / run.inputName);
        }
        // The session folders the engines write into, one per trouble.
        const bool mounted = enterPrivateMountNamespace() && mountSmallDisk(folder / "Full") &&
                             mountSmallDisk(folder / "ReadOnly");
        out.put("mounted", mounted);
        if (mounted) {
            std::filesystem::create_directory(folder / "Full" / "Session");
            fill(folder / "Full");
            std::filesystem::create_directory(folder / "ReadOnly" / "Session");
            out.put("readOnly", ::mount(nullptr, (folder / "ReadOnly").c_str(), nullptr,
                                        MS_REMOUNT | MS_RDONLY, nullptr) == 0);
        }
        std::filesystem::create_directories(folder / "Refused" / "Session");
        ::chmod((folder / "Refused" / "Session").c_str(), 0500);
        out.put("refused", ::geteuid() != 0 || dropFileAccessOverride());

        for (const Trouble& trouble : kTroubles) {
            const auto outputDirectory = folder / trouble.folder / "Session";
            for (const auto& run : runs) {
                const std::string key = std::string(trouble.folder) + "/" + run.inputName;
                try {
                    (void)run.run(folder / "Inputs" / run.inputName, outputDirectory);
                    out.put(key, "saved");
                } catch (const QuilloryError& error) {
                    out.put(key, error.localizedDescription());
                    out.put(key + " diagnosis", error.what());
                } catch (const std::exception& error) {
                    out.put(key, std::string("not a QuilloryError: ") + error.what());
                }
                out.put(key + " left", static_cast<long>(entriesIn(outputDirectory)));
            }
        }
    });
    ASSERT_TRUE(child.endedCleanly()) << child.ending();

    for (const Trouble& trouble : kTroubles) {
        const std::string folderName = trouble.folder;
        if ((folderName != "Refused" && child.value("mounted") != "1") ||
            (folderName == "ReadOnly" && child.value("readOnly") != "1") ||
            (folderName == "Refused" && child.value("refused") != "1")) {
            std::cout << "skipped: " << trouble.what
                      << " can't be made here (no private mounts or capabilities)\n";
            continue;
        }
        for (const auto& run : runs) {
            const std::string key = folderName + "/" + run.inputName;
            EXPECT_EQ(child.value(key), expectedMessage(trouble, run.inputName))
                << run.what << " on " << trouble.what << " (" << child.value(key + " diagnosis") << ")";
            EXPECT_EQ(child.value(key + " left"), "0") << run.what << " on " << trouble.what;
        }
    }
}

} // namespace
} // namespace quillory

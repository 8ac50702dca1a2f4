// SPDX-License-Identifier: GPL-3.0-or-later
#include "Autostart.h"
#include "PlatformTestSupport.h"

#include <QDir>

#include <glib.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace quillory {
namespace {

using test::TestFolder;

// Checks how Exec values are quoted and follows the autostart entry on disk as it is written, read
// back, hidden, removed or refused. Tests that handle entries pass a TestFolder as the
// configuration folder, so the user's own is left alone; the last test changes XDG_CONFIG_HOME
// instead and restores it. GLib's key file and shell parsers read the written entries back,
// independently of the code under test. Permission failures are provoked on a thread without the
// superuser's file capabilities, so they occur for root as well.
TEST(Autostart, ExecValueQuotesAndEscapesPerDesktopEntryRules) {
    struct Case {
        QString argument;
        QString value;
    };
    // The values are shown as they stand in the file, after both layers of escaping. Quoting turns
    // a quote mark into \" and the string escape makes that \\"; a single backslash becomes two
    // and then four. The line feed needs quotes but no backslash inside them, so it ends up as the
    // two characters \n.
    const std::vector<Case> cases = {
        {"/usr/bin/quillory", "/usr/bin/quillory"},
        {"/opt/My Apps/quillory", R"("/opt/My Apps/quillory")"},
        {R"(/opt/say "hi"/q)", R"("/opt/say \\"hi\\"/q")"},
        {R"(/opt/back\slash/q)", R"("/opt/back\\\\slash/q")"},
        {"/opt/$HOME/q", R"("/opt/\\$HOME/q")"},
        {"/opt/`tick`/q", R"("/opt/\\`tick\\`/q")"},
        {"/opt/100%/q", "/opt/100%%/q"},
        {"/opt/new\nline/q", R"("/opt/new\nline/q")"},
        {"/opt/semi;colon&amp|pipe/q", R"("/opt/semi;colon&amp|pipe/q")"},
        {"", R"("")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(desktopExecValue({c.argument}), c.value) << c.argument.toStdString();
    }
    EXPECT_EQ(desktopExecValue({"/usr/bin/q", "--flag", "two words"}), R"(/usr/bin/q --flag "two words")");
}

// What a desktop reads back: the key file's string value, split like a shell's double quotes, with the
// field-code "%%" undone.
QString execProgramReadBack(const std::filesystem::path& entry) {
    GKeyFile* file = g_key_file_new();
    QString program;
    if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
        gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        gint argc = 0;
        gchar** argv = nullptr;
        // A count of one shows that a path with spaces was not split. If parsing fails at any
        // step, program stays empty and the caller's comparison fails.
        if (exec != nullptr && g_shell_parse_argv(exec, &argc, &argv, nullptr) && argc == 1) {
            program = QString::fromUtf8(argv[0]).replace("%%", "%");
        }
        // Both functions accept null, so this also holds when the key was missing or the line
        // could not be parsed.
        g_strfreev(argv);
        g_free(exec);
    }
    g_key_file_free(file);
    return program;
}

TEST(Autostart, EntryIsWrittenReadAndRemoved) {
    TestFolder config;
    // The second path has spaces, quote marks, a dollar sign, a backslash and a percent sign, so
    // it exercises quoting, both layers of escaping and the doubled percent at once.
    for (const std::string program : {"/usr/bin/quillory", "/opt/My \"odd\" $dir\\50%/quillory"}) {
        XdgAutostart item("app.quillory.Quillory", "Quillory", program, config.path());
        EXPECT_EQ(item.entryPath(), config / "autostart" / "app.quillory.Quillory.desktop");
        // Holds in the second round too, because the first one ends by removing the entry they
        // share.
        EXPECT_FALSE(item.isEnabled());
        ASSERT_TRUE(item.setEnabled(true));
        EXPECT_TRUE(item.isEnabled());
        EXPECT_EQ(execProgramReadBack(item.entryPath()).toStdString(), program);
        ASSERT_TRUE(item.setEnabled(false));
        EXPECT_FALSE(item.isEnabled());
        EXPECT_FALSE(std::filesystem::exists(item.entryPath()));
        EXPECT_TRUE(item.setEnabled(false)) << "removing an absent entry is no failure";
    }
}

TEST(Autostart, HiddenEntryCountsAsOffAndIsReplacedWhenSwitchedOn) {
    TestFolder config;
    XdgAutostart item("app.quillory.Quillory", "Quillory", "/usr/bin/quillory", config.path());
    std::filesystem::create_directories(item.entryPath().parent_path());
    std::ofstream(item.entryPath())
        << "[Desktop Entry]\nType=Application\nExec=/usr/bin/quillory\nHidden=true\n";
    EXPECT_FALSE(item.isEnabled());
    // Opening the stream truncates the file, so this replaces the entry instead of adding to it.
    // The temporary stream is closed at the end of the statement, before isEnabled() reads the
    // file.
    std::ofstream(item.entryPath()) << "[Desktop Entry]\nExec=x\n[Other Group]\nHidden=true\n";
    EXPECT_TRUE(item.isEnabled()) << "Hidden only counts in the main group";
    std::ofstream(item.entryPath()) << "[Desktop Entry]\nHidden=true\n";
    ASSERT_TRUE(item.setEnabled(true));
    EXPECT_TRUE(item.isEnabled());
}

// Runs `body` on a thread of its own that has given up the capabilities which let the superuser ignore file
// permissions, so a read-only folder is read-only for it whoever runs the tests. Capabilities belong to a
// thread; the rest of the program keeps its own.
bool runBoundByPermissions(const std::function<void()>& body) {
    bool dropped = false;
    std::thread thread([&] {
        // A pid of 0 means the calling thread.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 of the interface spreads the capability bits over two 32-bit elements, so the
        // calls need an array of two.
        __user_cap_data_struct data[2] = {};
        if (::syscall(SYS_capget, &header, data) != 0) {
            return;
        }
        // These capabilities have the numbers 1, 2 and 3, all below 32, so their bits are in the
        // first element; together the loop clears the mask 0xe. Giving up effective capabilities
        // needs no privilege, so this works for an ordinary user too.
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            data[0].effective &= ~(1u << capability);
        }
        if (::syscall(SYS_capset, &header, data) != 0) {
            return;
        }
        // Stays false if either system call fails, which tells the caller that body did not run.
        // The join below makes the value safe to read.
        dropped = true;
        body();
    });
    thread.join();
    return dropped;
}

TEST(Autostart, ReadOnlyFolderReportsFailureAndStatusStaysTrue) {
    TestFolder config;
    const auto folder = config / "autostart";
    std::filesystem::create_directories(folder);
    XdgAutostart item("app.quillory.Quillory", "Quillory", "/usr/bin/quillory", config.path());
    // Reading and searching stay allowed, so an entry can still be opened, but without the write
    // bit none can be created or removed.
    const auto readOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec;
    std::filesystem::permissions(folder, readOnly);
    // The assertion fails if body was not run, so skipped checks can't pass for successful ones.
    ASSERT_TRUE(runBoundByPermissions([&] {
        EXPECT_FALSE(item.setEnabled(true));
        EXPECT_FALSE(item.isEnabled());
    }));
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "nothing half-written is left";

    // Write access comes back for a moment to create the entry whose removal must then fail.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    ASSERT_TRUE(item.setEnabled(true));
    std::filesystem::permissions(folder, readOnly);
    ASSERT_TRUE(runBoundByPermissions([&] {
        EXPECT_FALSE(item.setEnabled(false));
        EXPECT_TRUE(item.isEnabled());
    }));
    // Without write access an ordinary user could not delete what is in the folder.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

TEST(Autostart, FolderThatCantBeMadeReportsFailure) {
    TestFolder config;
    config.write("autostart", "a file where the folder should be");
    XdgAutostart item("app.quillory.Quillory", "Quillory", "/usr/bin/quillory", config.path());
    EXPECT_FALSE(item.setEnabled(true));
    // The entry's path leads through a regular file, so it can't be opened and counts as off.
    EXPECT_FALSE(item.isEnabled());
}

TEST(Autostart, ProgramPathThatCantBeWrittenIsRefused) {
    TestFolder config;
    // The byte 0xff does not occur in UTF-8, so the decoder reports an error.
    XdgAutostart notUTF8("app.quillory.Quillory", "Quillory", "/opt/\xff/quillory", config.path());
    EXPECT_FALSE(notUTF8.setEnabled(true));
    XdgAutostart relative("app.quillory.Quillory", "Quillory", "quillory", config.path());
    EXPECT_FALSE(relative.setEnabled(true));
    // Both items have the same ID and folder and so the same entry path; one check covers both
    // refusals.
    EXPECT_FALSE(std::filesystem::exists(notUTF8.entryPath()));
}

TEST(Autostart, ConfigHomeComesFromTheEnvironment) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv() may invalidate the pointer getenv() gave.
    const std::string previous = saved != nullptr ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-config", 1);
    EXPECT_EQ(autostartFolder(), "/tmp/xdg-config/autostart");
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(autostartFolder(),
              std::filesystem::path(QDir::homePath().toStdString()) / ".config" / "autostart");
    // A variable that was unset is unset again, not left behind as an empty one.
    if (saved != nullptr) {
        ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

} // namespace
} // namespace quillory

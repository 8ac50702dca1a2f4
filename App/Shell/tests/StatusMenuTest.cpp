// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatusMenuModel.h"
#include "TopBarMenu.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace quillory::shell {
namespace {

// One line per entry: the title with its shortcut, "--" for a separator.
QStringList describe(const std::vector<StatusMenuEntry>& entries) {
    // Entries become plain strings so that a whole menu compares in one go, and a failed
    // comparison prints both lists.
    QStringList lines;
    for (const StatusMenuEntry& entry : entries) {
        if (entry.isSeparator()) {
            lines << QStringLiteral("--");
            continue;
        }
        // The brackets appear only when there is a shortcut: "Settings… [Ctrl+,]", but plain "Show
        // Island".
        lines << entry.title +
                     (entry.shortcut.isEmpty() ? QString() : " [" + entry.shortcut.toString() + "]");
    }
    return lines;
}

TEST(StatusMenu, EntriesPerState) {
    struct Case {
        bool paused;
        bool canCheck;
        QStringList expected;
    };
    // All four combinations of the two flags. Pausing changes only the second title. Being able to
    // check for updates inserts one entry before the settings, so seven lines become eight.
    const std::vector<Case> cases = {
        {false,
         false,
         {"Show Island", "Pause Drag Triggers for 1 Hour", "--", "Try the Demo…", "Settings… [Ctrl+,]", "--",
          "Quit Quillory [Ctrl+Q]"}},
        {true,
         false,
         {"Show Island", "Resume Drag Triggers", "--", "Try the Demo…", "Settings… [Ctrl+,]", "--",
          "Quit Quillory [Ctrl+Q]"}},
        {false,
         true,
         {"Show Island", "Pause Drag Triggers for 1 Hour", "--", "Try the Demo…", "Check for Updates…",
          "Settings… [Ctrl+,]", "--", "Quit Quillory [Ctrl+Q]"}},
        {true,
         true,
         {"Show Island", "Resume Drag Triggers", "--", "Try the Demo…", "Check for Updates…",
          "Settings… [Ctrl+,]", "--", "Quit Quillory [Ctrl+Q]"}},
    };
    for (const Case& c : cases) {
        // The flags are printed because the loop would otherwise not tell which case failed.
        EXPECT_EQ(describe(statusMenuEntries(c.paused, c.canCheck)), c.expected)
            << "paused " << c.paused << ", can check " << c.canCheck;
    }
}

TEST(StatusMenu, EveryItemCarriesItsCommand) {
    using Command = StatusMenuCommand;
    std::vector<Command> commands;
    // With the update check on the menu is at its longest: eight entries, of which two are
    // separators, leaving six commands to compare in order.
    for (const StatusMenuEntry& entry : statusMenuEntries(false, true)) {
        // Separators are skipped before the optional command is dereferenced, since reading an
        // empty optional is undefined.
        if (!entry.isSeparator()) {
            commands.push_back(*entry.command);
        }
    }
    EXPECT_EQ(commands,
              (std::vector<Command>{Command::showIsland, Command::togglePause, Command::showDemo,
                                    Command::checkForUpdates, Command::showSettings, Command::quit}));
}

// The top bar's copy of the menu: the same entries and titles, each naming its command by an id that leads
// back to it.
TEST(StatusMenu, TheTopBarMenuIsTheSameMenu) {
    for (const bool paused : {false, true}) {
        const std::vector<StatusMenuEntry> entries = statusMenuEntries(paused, true);
        const gnome::ShellMenu menu = topBarMenu(entries);
        // The loop below indexes both lists with the same i, so a difference in length has to end
        // the test here.
        ASSERT_EQ(menu.size(), qsizetype(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
            const gnome::ShellMenuEntry& shown = menu[qsizetype(i)];
            EXPECT_EQ(shown.kind, entries[i].isSeparator() ? "separator" : "item");
            EXPECT_EQ(shown.title, entries[i].title);
            EXPECT_TRUE(shown.enabled);
            // Compared for separators as well: their id has to lead to whatever command the entry
            // holds.
            EXPECT_EQ(statusMenuCommandFromID(shown.id), entries[i].command) << shown.id.toStdString();
        }
    }
    // The round trip above would still pass if an id changed on both sides, so one is pinned as a
    // literal.
    EXPECT_EQ(topBarMenu(statusMenuEntries(false, false)).front().id, "show-island");
    // An unknown id yields no command, not some default one.
    EXPECT_EQ(statusMenuCommandFromID(QStringLiteral("format-disk")), std::nullopt);
}

} // namespace
} // namespace quillory::shell

// SPDX-License-Identifier: GPL-3.0-or-later
#include "TopBarMenu.h"
#include "TrayMenuEntries.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace quillory::shell {
namespace {

// One line per entry: the title, "--" for a separator.
QStringList describe(const std::vector<TrayMenuEntry>& entries) {
    QStringList lines;
    for (const TrayMenuEntry& entry : entries) {
        if (entry.isSeparator()) {
            lines << QStringLiteral("--");
            continue;
        }
        lines << entry.title;
    }
    return lines;
}

TEST(TrayMenu, EntriesPerState) {
    struct Case {
        bool paused;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {false,
         {"Show Island", "Pause Drag Triggers for 1 Hour", "--", "Try the Demo…", "Settings…", "--",
          "Quit Quillory"}},
        {true,
         {"Show Island", "Resume Drag Triggers", "--", "Try the Demo…", "Settings…", "--", "Quit Quillory"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(trayMenuEntries(c.paused)), c.expected) << "paused " << c.paused;
    }
}

TEST(TrayMenu, EveryItemCarriesItsCommand) {
    using Command = TrayMenuCommand;
    std::vector<Command> commands;
    for (const TrayMenuEntry& entry : trayMenuEntries(false)) {
        if (!entry.isSeparator()) {
            commands.push_back(*entry.command);
        }
    }
    EXPECT_EQ(commands, (std::vector<Command>{Command::showIsland, Command::togglePause, Command::showDemo,
                                              Command::showSettings, Command::quit}));
}

// The top bar's copy of the menu: the same entries and titles, each naming its command by an id that leads
// back to it.
TEST(TrayMenu, TheTopBarMenuIsTheSameMenu) {
    for (const bool paused : {false, true}) {
        const std::vector<TrayMenuEntry> entries = trayMenuEntries(paused);
        const gnome::ShellMenu menu = topBarMenu(entries);
        ASSERT_EQ(menu.size(), qsizetype(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
            const gnome::ShellMenuEntry& shown = menu[qsizetype(i)];
            EXPECT_EQ(shown.kind, entries[i].isSeparator() ? "separator" : "item");
            EXPECT_EQ(shown.title, entries[i].title);
            EXPECT_TRUE(shown.enabled);
            EXPECT_EQ(trayMenuCommandFromID(shown.id), entries[i].command) << shown.id.toStdString();
        }
    }
    EXPECT_EQ(topBarMenu(trayMenuEntries(false)).front().id, "show-island");
    EXPECT_EQ(trayMenuCommandFromID(QStringLiteral("format-disk")), std::nullopt);
}

} // namespace
} // namespace quillory::shell

// SPDX-License-Identifier: GPL-3.0-or-later
#include "DropAcceptance.h"
#include "TopBarMenu.h"
#include "TrayMenuEntries.h"

#include <QJsonArray>
#include <QMimeData>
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

// The top bar's copy of the menu: the same entries, each naming its command by an id that leads back to it,
// and the extension's own titles (its tables, written at build time) for each of them in both states.
TEST(TrayMenu, TheTopBarMenuIsTheSameMenu) {
    const QJsonObject titles = extensionTables().value(QStringLiteral("menuTitles")).toObject();
    for (const bool paused : {false, true}) {
        const std::vector<TrayMenuEntry> entries = trayMenuEntries(paused);
        const gnome::ShellMenu menu = topBarMenu(entries);
        const QJsonObject shownTitles =
            titles.value(paused ? QStringLiteral("paused") : QStringLiteral("running")).toObject();
        ASSERT_EQ(menu.size(), qsizetype(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
            const gnome::ShellMenuEntry& shown = menu[qsizetype(i)];
            EXPECT_EQ(shown.isSeparator(), entries[i].isSeparator());
            EXPECT_TRUE(shown.enabled);
            EXPECT_EQ(trayMenuCommandFromID(shown.id), entries[i].command) << shown.id.toStdString();
            if (!shown.isSeparator()) {
                EXPECT_EQ(shownTitles.value(shown.id).toString(), entries[i].title);
            }
        }
    }
    EXPECT_EQ(topBarMenu(trayMenuEntries(false)).front().id, "show-island");
    EXPECT_EQ(trayMenuCommandFromID(QStringLiteral("format-disk")), std::nullopt);
}

// The extension reports a drag only for a type in its table, so every picture type there must be one a drop's
// data is read as (a WebP-only drag would otherwise bring the island for nothing).
TEST(TrayMenu, TheExtensionForwardsOnlyPicturesTheApplicationReads) {
    const QJsonArray types = extensionTables().value(QStringLiteral("dragTypes")).toArray();
    EXPECT_TRUE(types.contains(QStringLiteral("text/uri-list")));
    for (const QJsonValue& type : types) {
        if (!type.toString().startsWith(QLatin1String("image/"))) {
            continue;
        }
        QMimeData data;
        data.setData(type.toString(), QByteArray("picture"));
        EXPECT_TRUE(offeredPicture(data).has_value()) << type.toString().toStdString();
    }
    EXPECT_FALSE(types.contains(QStringLiteral("image/webp")));
}

} // namespace
} // namespace quillory::shell

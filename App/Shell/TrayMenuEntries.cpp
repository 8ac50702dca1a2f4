// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrayMenuEntries.h"

#include "ShellTexts.h"

#include <utility>

namespace quillory::shell {

// Only the title of the second entry depends on the argument; commands, order and separators are
// the same in both states.
std::vector<TrayMenuEntry> trayMenuEntries(bool triggersPaused) {
    using Command = TrayMenuCommand;
    std::vector<TrayMenuEntry> entries;
    entries.push_back({Command::showIsland, texts::showIsland()});
    entries.push_back(
        {Command::togglePause, triggersPaused ? texts::resumeTriggers() : texts::pauseTriggers()});
    // An entry made from empty braces has no command, which is what isSeparator() tests.
    entries.push_back({});
    entries.push_back({Command::showDemo, texts::tryTheDemo()});
    entries.push_back({Command::showSettings, texts::settingsMenuItem()});
    entries.push_back({});
    entries.push_back({Command::quit, texts::quitApplication()});
    return entries;
}

namespace {

// Both lookups below read this one table, so an id turns back into the command it came from. A new
// command needs a row here: without one its id is empty, and topBarMenu() would publish it with
// the same id as a separator.
constexpr std::pair<TrayMenuCommand, const char*> kCommandIDs[] = {
    {TrayMenuCommand::showIsland, "show-island"},
    {TrayMenuCommand::togglePause, "toggle-pause"},
    {TrayMenuCommand::showDemo, "show-demo"},
    {TrayMenuCommand::showSettings, "show-settings"},
    {TrayMenuCommand::quit, "quit"},
};

} // namespace

QString trayMenuCommandID(TrayMenuCommand command) {
    for (const auto& [known, id] : kCommandIDs) {
        if (known == command) {
            return QString::fromLatin1(id);
        }
    }
    return {};
}

// The match is exact, including case. An empty id matches no row, so a separator never turns into
// a command.
std::optional<TrayMenuCommand> trayMenuCommandFromID(const QString& id) {
    for (const auto& [command, known] : kCommandIDs) {
        if (id == QLatin1String(known)) {
            return command;
        }
    }
    return std::nullopt;
}

} // namespace quillory::shell

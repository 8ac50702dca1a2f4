// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatusMenuModel.h"

#include "ShellTexts.h"

#include <utility>

namespace quillory::shell {

// Describes the status menu as a list of plain entries and translates its commands to and from
// text names. The list depends only on the two flags passed in, so a caller has to ask again when
// either changes. Both translations search one table, which keeps them each other's inverse.
std::vector<StatusMenuEntry> statusMenuEntries(bool triggersPaused, bool canCheckForUpdates) {
    using Command = StatusMenuCommand;
    std::vector<StatusMenuEntry> entries;
    entries.push_back({Command::showIsland, texts::showIsland(), {}});
    entries.push_back(
        {Command::togglePause, triggersPaused ? texts::resumeTriggers() : texts::pauseTriggers(), {}});
    // An entry without a command is what isSeparator recognises.
    entries.push_back({});
    entries.push_back({Command::showDemo, texts::tryTheDemo(), {}});
    if (canCheckForUpdates) {
        entries.push_back({Command::checkForUpdates, texts::checkForUpdates(), {}});
    }
    entries.push_back(
        {Command::showSettings, texts::settingsMenuItem(), QKeySequence(Qt::CTRL | Qt::Key_Comma)});
    entries.push_back({});
    entries.push_back({Command::quit, texts::quitApplication(), QKeySequence(Qt::CTRL | Qt::Key_Q)});
    return entries;
}

namespace {

// A command added to the enum needs a row here, or it has no name in either direction. The names
// are read by another program, so their spelling must stay, and each must be unique because the
// first match wins.
constexpr std::pair<StatusMenuCommand, const char*> kCommandIDs[] = {
    {StatusMenuCommand::showIsland, "show-island"},
    {StatusMenuCommand::togglePause, "toggle-pause"},
    {StatusMenuCommand::showDemo, "show-demo"},
    {StatusMenuCommand::checkForUpdates, "check-for-updates"},
    {StatusMenuCommand::showSettings, "show-settings"},
    {StatusMenuCommand::quit, "quit"},
};

} // namespace

QString statusMenuCommandID(StatusMenuCommand command) {
    for (const auto& [known, id] : kCommandIDs) {
        if (known == command) {
            return QString::fromLatin1(id);
        }
    }
    return {};
}

// Only an exact match counts, including case: "quit" gives the command, "Quit" or an empty text
// gives nothing.
std::optional<StatusMenuCommand> statusMenuCommandFromID(const QString& id) {
    for (const auto& [command, known] : kCommandIDs) {
        if (id == QLatin1String(known)) {
            return command;
        }
    }
    return std::nullopt;
}

} // namespace quillory::shell

// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatusMenuModel.h"

#include "ShellTexts.h"

namespace quillory::shell {

std::vector<StatusMenuEntry> statusMenuEntries(bool triggersPaused, bool canCheckForUpdates) {
    using Command = StatusMenuCommand;
    std::vector<StatusMenuEntry> entries;
    entries.push_back({Command::showIsland, texts::showIsland(), {}});
    entries.push_back(
        {Command::togglePause, triggersPaused ? texts::resumeTriggers() : texts::pauseTriggers(), {}});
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

} // namespace quillory::shell

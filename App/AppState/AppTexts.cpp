// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppTexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>

#include <cerrno>

#include <array>
#include <utility>

namespace quillory {
namespace {

// Looks up the app state's texts in Qt's translation system and returns them as UTF-8 strings.
// Every lookup shares one context, which must match the literal "AppState" in the translation
// markers below. Fixed messages go straight through the helper, counted ones let Qt fill in the
// number, and the folder message first picks its sentence from a system error number.
constexpr const char* kContext = "AppState";

std::string text(const char* english) {
    return QCoreApplication::translate(kContext, english).toStdString();
}

} // namespace

std::string unsupportedItemMessage(DropActionKind action) {
    switch (action) {
    case DropActionKind::shelf:
        return text("This item can't be added.");
    case DropActionKind::cutout:
        return text("Cut Out works with images.");
    case DropActionKind::compress:
        return text("Compress works with images, videos and PDFs.");
    case DropActionKind::beautify:
        return text("Beautify works with images and screenshots.");
    case DropActionKind::smartRename:
        return text("AI Rename works with images, screenshots and PDFs.");
    }
    // Reached only if action holds a value outside the enumerators above.
    return {};
}

std::string failedCountText(std::int64_t count) {
    // Qt takes the count as an int, both to replace %n and to choose the plural form, so the
    // 64-bit count is narrowed here.
    return QCoreApplication::translate(kContext, "%n failed", nullptr, static_cast<int>(count)).toStdString();
}

std::string backgroundDisplayName(const std::string& presetID) {
    // The macro only marks each name for extraction into the translation files; the lookup happens
    // at the return below, so the name follows the translators installed at the time of the call.
    static constexpr std::array<std::pair<const char*, const char*>, 12> names{{
        {"aurora_indigo", QT_TRANSLATE_NOOP("AppState", "Aurora Indigo")},
        {"aurora_sunset", QT_TRANSLATE_NOOP("AppState", "Sunset Glow")},
        {"aurora_mint", QT_TRANSLATE_NOOP("AppState", "Mint Aurora")},
        {"aurora_titanium", QT_TRANSLATE_NOOP("AppState", "Midnight Titanium")},
        {"paper_beige", QT_TRANSLATE_NOOP("AppState", "Warm Paper")},
        {"paper_graphite", QT_TRANSLATE_NOOP("AppState", "Graphite")},
        {"paper_mist", QT_TRANSLATE_NOOP("AppState", "Mist Gray")},
        {"paper_forest", QT_TRANSLATE_NOOP("AppState", "Forest")},
        {"mesh_lavender", QT_TRANSLATE_NOOP("AppState", "Lavender Mesh")},
        {"mesh_peach", QT_TRANSLATE_NOOP("AppState", "Peach Mesh")},
        {"mesh_ocean", QT_TRANSLATE_NOOP("AppState", "Ocean Mesh")},
        {"mesh_dusk", QT_TRANSLATE_NOOP("AppState", "Dusk Mesh")},
    }};
    for (const auto& [id, name] : names) {
        if (presetID == id) {
            return text(name);
        }
    }
    return presetID;
}

namespace AppTexts {

std::string textCopiedToClipboard() {
    return text("Text copied to the clipboard");
}

std::string renameUndone() {
    return text("Rename undone");
}

std::string islandCleared() {
    return text("Island cleared");
}

std::optional<std::string> outputFolderProblem(const std::filesystem::path& folder, int posixCode,
                                               std::int64_t failedCount) {
    const char* english = nullptr;
    switch (posixCode) {
    case ENOSPC:
    case EDQUOT:
        english = "The disk that holds %1 is full: %n file(s) couldn't be saved.";
        break;
    case EROFS:
        english = "%1 is on a read-only disk: %n file(s) couldn't be saved.";
        break;
    case EACCES:
    case EPERM:
        english = "Writing to %1 isn't permitted: %n file(s) couldn't be saved.";
        break;
    default:
        // Callers also use this empty answer to tell whether an error number is one that concerns
        // the disk or folder.
        return std::nullopt;
    }
    const QString path = QDir::toNativeSeparators(QString::fromStdString(folder.string()));
    const QString home = QDir::homePath();
    // The slash is part of the compared prefix: with home /home/user, /home/user/Out becomes
    // ~/Out, while /home/user2/Out stays as it is. A home of "/" is left out because it would
    // match nearly every path.
    const QString shown =
        !home.isEmpty() && home != QLatin1String("/") && path.startsWith(home + QLatin1Char('/'))
            ? QLatin1Char('~') + path.mid(home.size())
            : path;
    // translate replaces %n before arg inserts the folder, so a "%n" inside a folder name is shown
    // unchanged.
    return QCoreApplication::translate(kContext, english, nullptr, static_cast<int>(failedCount))
        .arg(shown)
        .toStdString();
}

} // namespace AppTexts
} // namespace quillory

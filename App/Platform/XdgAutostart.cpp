// SPDX-License-Identifier: GPL-3.0-or-later
#include "Autostart.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <cstdlib>
#include <system_error>

namespace quillory {
namespace {

// Characters that make an Exec argument need quotes.
const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
// Characters that need a backslash inside the quotes.
const QString kEscapedInQuotes = QStringLiteral("\"`$\\");

// Percent signs are doubled first, because a single one starts a field code in Exec. An argument
// that needs quotes then gets a backslash before each character of kEscapedInQuotes: /opt/$HOME/q
// becomes "/opt/\$HOME/q", while /opt/100%/q becomes /opt/100%%/q and stays unquoted. The result
// still has to pass through escapedStringValue() before it goes into a file.
QString quotedArgument(const QString& argument) {
    QString value = argument;
    value.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // An empty argument is quoted too, or it would vanish among the spaces that separate
    // arguments.
    const bool needsQuotes = value.isEmpty() || std::any_of(value.begin(), value.end(),
                                                            [](QChar c) { return kReserved.contains(c); });
    if (!needsQuotes) {
        return value;
    }
    QString quoted = QStringLiteral("\"");
    for (const QChar c : value) {
        if (kEscapedInQuotes.contains(c)) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

// The escapes of a key file's string value, which a reader undoes before it looks at quotes. A raw
// line feed would end the line and turn the rest of the value into a line of its own.
QString escapedStringValue(const QString& value) {
    QString escaped;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            escaped += QStringLiteral("\\\\");
            break;
        case '\n':
            escaped += QStringLiteral("\\n");
            break;
        case '\t':
            escaped += QStringLiteral("\\t");
            break;
        case '\r':
            escaped += QStringLiteral("\\r");
            break;
        default:
            escaped += c;
            break;
        }
    }
    return escaped;
}

// The value of `key` in the [Desktop Entry] group, or none.
std::optional<QString> entryValue(const QByteArray& text, const QString& key) {
    // False until a header is met, so keys ahead of the first group are ignored.
    bool inMainGroup = false;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // An index of -1 means no equals sign and 0 an empty key; both are passed over. The first
        // match wins, and its value is returned with its escapes left in place.
        if (equals > 0 && line.left(equals).trimmed() == key) {
            return line.mid(equals + 1).trimmed();
        }
    }
    return std::nullopt;
}

} // namespace

// The order of the two layers matters: arguments are quoted one by one, then the joined line is
// escaped as a whole, which doubles the backslashes that quoting put in. A dollar sign thus stands
// in the file as \\$, which a reader turns into \$ and then into $.
QString desktopExecValue(const QStringList& arguments) {
    QStringList quoted;
    for (const QString& argument : arguments) {
        quoted << quotedArgument(argument);
    }
    return escapedStringValue(quoted.join(QLatin1Char(' ')));
}

std::filesystem::path autostartFolder(const std::filesystem::path& configHome) {
    std::filesystem::path home = configHome;
    if (home.empty()) {
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        // A relative, empty or unset XDG_CONFIG_HOME is ignored in favour of .config in the home
        // folder.
        if (xdg != nullptr && xdg[0] == '/') {
            home = xdg;
        } else {
            home = std::filesystem::path(QDir::homePath().toStdString()) / ".config";
        }
    }
    return home / "autostart";
}

// The entry's path is built from the member applicationID_, since the parameter has been moved
// from by then. The class must therefore declare applicationID_ before entry_.
XdgAutostart::XdgAutostart(QString applicationID, QString displayName, std::filesystem::path executable,
                           std::filesystem::path configHome)
    : applicationID_(std::move(applicationID)), displayName_(std::move(displayName)),
      executable_(std::move(executable)),
      entry_(autostartFolder(configHome) / (applicationID_.toStdString() + ".desktop")) {}

// Name and Exec are escaped, but the application ID goes into Icon as it stands, so it must hold
// no backslash or line break.
QByteArray XdgAutostart::entryText() const {
    QString text = QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=") + escapedStringValue(displayName_) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + desktopExecValue({QString::fromStdString(executable_.string())}) +
            QLatin1Char('\n');
    text += QStringLiteral("Icon=") + applicationID_ + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

// The state is read from disk at each call, so changes made by other programs are seen. A file
// that can't be opened counts as off; an entry without Hidden, or with a value other than true in
// any case of letters, counts as on.
bool XdgAutostart::isEnabled() const {
    QFile file(QString::fromStdString(entry_.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // Reads at most 1 MiB (1 << 20 bytes), however large the file is.
    const std::optional<QString> hidden = entryValue(file.read(1 << 20), QStringLiteral("Hidden"));
    return !(hidden && hidden->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
}

bool XdgAutostart::setEnabled(bool enabled) {
    const QString entry = QString::fromStdString(entry_.string());
    if (!enabled) {
        std::error_code error;
        // Removing a file that is not there sets no error, so switching off twice succeeds.
        std::filesystem::remove(entry_, error);
        return !error;
    }
    // The Exec line must name the program exactly; a path that is not UTF-8 can't be written in an entry.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The text itself is not needed. Converting the result to a QString is what runs the decoder,
    // so hasError() means something only after this line.
    [[maybe_unused]] const QString decoded = utf8(QByteArray::fromStdString(executable_.string()));
    if (utf8.hasError() || executable_.empty() || !executable_.is_absolute()) {
        return false;
    }
    std::error_code error;
    // The return value is also false when the folder already exists, so the error code decides.
    std::filesystem::create_directories(entry_.parent_path(), error);
    if (error) {
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failure before
    // that leaves an earlier entry as it was. A successful commit replaces the whole entry, a
    // Hidden line included.
    QSaveFile file(entry);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QByteArray text = entryText();
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace quillory

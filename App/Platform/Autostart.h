// SPDX-License-Identifier: GPL-3.0-or-later
// Starting the application with the desktop session. On a freedesktop session this is an autostart entry,
// $XDG_CONFIG_HOME/autostart/<application id>.desktop, whose Exec line names the installed program. The entry
// counts as enabled when it exists and is not marked Hidden=true (the way session settings switch an entry
// off). A failed change is reported as false; the caller then reads the status again.
#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>

namespace quillory {

class Autostart {
public:
    virtual ~Autostart() = default;
    [[nodiscard]] virtual bool isEnabled() const = 0;
    // Writes or removes the entry; false when that failed (nothing half-written is left).
    [[nodiscard]] virtual bool setEnabled(bool enabled) = 0;
};

class XdgAutostart final : public Autostart {
public:
    // `configHome` empty: $XDG_CONFIG_HOME, or ~/.config when unset or not absolute.
    XdgAutostart(QString applicationID, QString displayName, std::filesystem::path executable,
                 std::filesystem::path configHome = {});

    [[nodiscard]] bool isEnabled() const override;
    [[nodiscard]] bool setEnabled(bool enabled) override;

    [[nodiscard]] const std::filesystem::path& entryPath() const { return entry_; }
    // The entry's full text.
    [[nodiscard]] QByteArray entryText() const;

private:
    QString applicationID_;
    QString displayName_;
    std::filesystem::path executable_;
    std::filesystem::path entry_;
};

// A desktop entry's Exec value for a command: each argument quoted when it holds a reserved character (with
// ", `, $ and \ escaped inside the quotes), "%" doubled, then the string-value escapes applied (\ becomes \\,
// newline \n, tab \t, carriage return \r).
[[nodiscard]] QString desktopExecValue(const QStringList& arguments);

// The folder autostart entries live in for `configHome` (empty: the user's configuration home).
[[nodiscard]] std::filesystem::path autostartFolder(const std::filesystem::path& configHome = {});

class NullAutostart final : public Autostart {
public:
    [[nodiscard]] bool isEnabled() const override { return enabled_; }
    [[nodiscard]] bool setEnabled(bool enabled) override {
        enabled_ = enabled;
        return true;
    }

private:
    bool enabled_ = false;
};

} // namespace quillory

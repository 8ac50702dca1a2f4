// SPDX-License-Identifier: GPL-3.0-or-later
// The application's end of the conversation with its GNOME Shell extension, on the session bus. The
// application owns the name app.quillory.Quillory and serves /app/quillory/Quillory/ShellSensor with the
// interface app.quillory.Quillory.ShellSensor:
//   Attach(u version), Detach()               the extension is there (or goes away)
//   DragBegan(as types, d x, d y, x time, b fullScreen)
//                                             a Wayland program began a drag of files, links or images
//   DragMoved(d x, d y, x time)               the pointer moved while the button is held
//   DragEnded(d x, d y)                       the button was released
//   HotKeyPressed(d x, d y)                   the shell's binding of the hot key was pressed
//   MenuEntryChosen(s id, d x, d y)           the user chose the entry `id` of the tray menu the extension
//                                             shows in the top bar; the pointer was at (x, y)
//   property HotKey (s)                       the hot key the extension binds, in the shell's form
//                                             ("<Control><Shift>d"), or "" for none
//   property Menu (a(sssbb))                  the tray menu's entries: id, title, kind ("item" or
//                                             "separator"), enabled, checked
//   property Paused (b)                       the drag triggers are paused: the indicator looks paused
// PropertiesChanged tells of every change of a property.
// Positions are in the shell's logical pixels, times on the monotonic clock in microseconds. Only the
// owner of org.gnome.Shell is heard: any other program on the bus could otherwise raise the island. Main
// thread only.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QPointF>
#include <QStringList>
#include <QVariantMap>

class QDBusArgument;
class QDBusServiceWatcher;

namespace quillory::gnome {

// One entry of the tray menu as the extension shows it.
struct ShellMenuEntry {
    QString id; // what MenuEntryChosen names; empty for a separator
    QString title;
    QString kind; // "item" or "separator"
    bool enabled = true;
    bool checked = false;

    friend bool operator==(const ShellMenuEntry&, const ShellMenuEntry&) = default;
};
using ShellMenu = QList<ShellMenuEntry>;

QDBusArgument& operator<<(QDBusArgument& argument, const ShellMenuEntry& entry);
const QDBusArgument& operator>>(const QDBusArgument& argument, ShellMenuEntry& entry);

class GnomeShellSensorService final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.quillory.Quillory.ShellSensor")
    Q_PROPERTY(QString HotKey READ hotKey SCRIPTABLE true)
    Q_PROPERTY(quillory::gnome::ShellMenu Menu READ menu SCRIPTABLE true)
    Q_PROPERTY(bool Paused READ isPaused SCRIPTABLE true)
public:
    static constexpr const char* kBusName = "app.quillory.Quillory";
    static constexpr const char* kObjectPath = "/app/quillory/Quillory/ShellSensor";
    static constexpr const char* kInterface = "app.quillory.Quillory.ShellSensor";
    static constexpr const char* kShellBusName = "org.gnome.Shell";

    // Serves the interface on `bus` and asks for the bus name. `busName` may differ in tests.
    explicit GnomeShellSensorService(QDBusConnection bus, const QString& busName = kBusName);
    ~GnomeShellSensorService() override;

    // False when the object or the name could not be had (another instance serves them).
    [[nodiscard]] bool isServing() const { return serving_; }
    // The extension said it is there, and the shell that runs it still is.
    [[nodiscard]] bool isExtensionAttached() const { return attached_; }

    [[nodiscard]] QString hotKey() const { return hotKey_; }
    // Publishes the hot key for the extension to bind ("" for none).
    void setHotKey(const QString& accelerator);

    [[nodiscard]] ShellMenu menu() const { return menu_; }
    [[nodiscard]] bool isPaused() const { return paused_; }
    // Publishes the tray menu and the pause state for the extension's indicator.
    void setMenu(const ShellMenu& entries, bool paused);

public Q_SLOTS:
    Q_SCRIPTABLE void Attach(uint version);
    Q_SCRIPTABLE void Detach();
    Q_SCRIPTABLE void DragBegan(const QStringList& types, double x, double y, qlonglong time,
                                bool fullScreen);
    Q_SCRIPTABLE void DragMoved(double x, double y, qlonglong time);
    Q_SCRIPTABLE void DragEnded(double x, double y);
    Q_SCRIPTABLE void HotKeyPressed(double x, double y);
    Q_SCRIPTABLE void MenuEntryChosen(const QString& id, double x, double y);

Q_SIGNALS:
    void extensionAttachedChanged(bool attached);
    // `seconds` on the monotonic clock (the shell's time of the sample).
    void dragBegan(const QStringList& types, QPointF position, double seconds, bool fullScreen);
    void dragMoved(QPointF position, double seconds);
    void dragEnded(QPointF position);
    void hotKeyPressed(QPointF position);
    // `id` is one of the menu's entries (any other is refused); `position` in the shell's logical pixels.
    void menuEntryChosen(const QString& id, QPointF position);

private:
    [[nodiscard]] bool fromShell();
    void setAttached(bool attached);
    void announce(const QVariantMap& changed);

    QDBusConnection bus_;
    QDBusServiceWatcher* shellWatcher_ = nullptr;
    QString shellOwner_; // the unique name of org.gnome.Shell's owner
    QString hotKey_;
    ShellMenu menu_;
    bool paused_ = false;
    bool serving_ = false;
    bool attached_ = false;
};

} // namespace quillory::gnome

Q_DECLARE_METATYPE(quillory::gnome::ShellMenuEntry)

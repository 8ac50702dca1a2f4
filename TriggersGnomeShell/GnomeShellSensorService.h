// SPDX-License-Identifier: GPL-3.0-or-later
// The application's end of the conversation with its GNOME Shell extension, on the session bus. The
// application owns the name app.quillory.Quillory and serves /app/quillory/Quillory/ShellSensor with the
// interface app.quillory.Quillory.ShellSensor, described in app.quillory.Quillory.ShellSensor.xml (methods for
// drags, the hot key and the menu; properties for the hot key, the menu's entry ids and states, and the pause).
//
// Only the owner of org.gnome.Shell is heard and answered: any other program on the bus could otherwise raise
// the island, choose menu entries or read what the application publishes. For the same reason the properties
// are served by hand instead of by QtDBus (which answers everyone) and their changes go to the shell alone.
// A call whose arguments differ from the interface's description is refused. Main thread only.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointF>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class QDBusArgument;
class QDBusMessage;
class QDBusServiceWatcher;

namespace quillory::gnome {

// One entry of the tray menu as the extension shows it; its title is the extension's own.
struct ShellMenuEntry {
    QString id; // what MenuEntryChosen names; empty for a separator
    bool enabled = true;
    bool checked = false;

    [[nodiscard]] bool isSeparator() const { return id.isEmpty(); }
    friend bool operator==(const ShellMenuEntry&, const ShellMenuEntry&) = default;
};
using ShellMenu = QList<ShellMenuEntry>;

QDBusArgument& operator<<(QDBusArgument& argument, const ShellMenuEntry& entry);
const QDBusArgument& operator>>(const QDBusArgument& argument, ShellMenuEntry& entry);

class GnomeShellSensorService final : public QObject {
    Q_OBJECT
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

    // A property's value as it goes on the wire, or an invalid QVariant for a property the interface lacks.
    [[nodiscard]] QVariant property(const QString& name) const;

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
    class Object;

    // Answers one message to the object; false leaves it to QtDBus (introspection).
    bool handle(const QDBusMessage& message);
    void handleProperties(const QDBusMessage& message);
    // Runs a method whose signature has been checked; false when the arguments are refused.
    bool perform(const QString& method, const QVariantList& arguments, QString& error);
    void setAttached(bool attached);
    void announce(const QVariantMap& changed);

    QDBusConnection bus_;
    std::unique_ptr<Object> object_;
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

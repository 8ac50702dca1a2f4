// SPDX-License-Identifier: GPL-3.0-or-later
// Hot keys on KDE Plasma with Wayland, through KGlobalAccel (org.kde.kglobalaccel on the session bus, served by
// KWin): the X display hears a key only while an X11 window has the focus, KWin hears it whatever has it.
//
// The application's key is registered as one action of the component app.quillory.Quillory: doRegister, then
// setShortcut with the key as the default and as the present one (KGlobalAccel answers with the keys it
// granted: none when another program's action holds the key). It is a session action (its name starts with
// "_k_session:"): KGlobalAccel keeps it for as long as the application holds it and writes nothing of it to
// the user's shortcut settings, where it could not be changed anyway (the key is fixed). Giving the key up
// (the setting turned off, or quitting) unregisters it. KWin then sends globalShortcutPressed on the
// component's object; only a signal from the connection that owns org.kde.kglobalaccel is heard: any other
// program on the bus could otherwise raise the island. When KGlobalAccel comes back (KWin restarted), the key
// is registered with it again.
//
// One key is bound this way: the first granted that KGlobalAccel's form is written for here (letters and
// digits with modifiers, as the application's key). Others, and every key while no KGlobalAccel runs, are
// taken by the fallback (the X11 grab). Main thread only.
#pragma once

#include "GlobalHotKey.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>

#include <map>
#include <optional>

class QDBusServiceWatcher;

namespace quillory::kde {

class KGlobalAccelHotKeyGrabber final : public QObject, public HotKeyGrabber {
    Q_OBJECT
public:
    static constexpr const char* kServiceName = "org.kde.kglobalaccel";
    static constexpr const char* kObjectPath = "/kglobalaccel";
    static constexpr const char* kInterface = "org.kde.KGlobalAccel";
    static constexpr const char* kComponentInterface = "org.kde.kglobalaccel.Component";
    static constexpr const char* kComponent = "app.quillory.Quillory";
    static constexpr const char* kAction = "_k_session:show-island";

    // `fallback` (the X11 grabber) must outlive this one; its presses and losses are reported through this
    // grabber's handlers. `componentName` may differ in tests.
    KGlobalAccelHotKeyGrabber(HotKeyGrabber& fallback, QDBusConnection bus,
                              QString componentName = QString::fromLatin1(kComponent));
    ~KGlobalAccelHotKeyGrabber() override;

    void setPressHandler(std::function<void(std::uint32_t)> handler) override;
    void setLossHandler(std::function<void(std::uint32_t)> handler) override;
    bool grab(std::uint32_t id, const HotKeyCombination& combination) override;
    void ungrab(std::uint32_t id) override;

    // The key as KGlobalAccel counts it (Qt's key code with its modifiers); nothing for a key this grabber
    // does not bind there.
    [[nodiscard]] static std::optional<int> qtKey(const HotKeyCombination& combination);

    // The id bound through KGlobalAccel now, or 0.
    [[nodiscard]] std::uint32_t boundID() const { return bound_ ? bound_->id : 0; }

private Q_SLOTS:
    void shortcutPressed(const QDBusMessage& message);

private:
    struct Binding {
        std::uint32_t id = 0;
        HotKeyCombination combination;
        QString path; // the component's object
    };

    [[nodiscard]] QStringList actionID() const;
    [[nodiscard]] QDBusMessage call(const QString& method, const QVariantList& arguments) const;
    // Registers the key with KGlobalAccel; the component's object path, or nothing when it was refused.
    std::optional<QString> registerKey(const HotKeyCombination& combination);
    void unregisterKey();
    void listen(const QString& path);
    void serviceOwnerChanged(const QString& newOwner);

    HotKeyGrabber& fallback_;
    QDBusConnection bus_;
    QString component_;
    QDBusServiceWatcher* watcher_ = nullptr;
    QString owner_; // the unique name of org.kde.kglobalaccel's owner; empty while none runs
    std::function<void(std::uint32_t)> onPress_;
    std::function<void(std::uint32_t)> onLoss_;
    std::optional<Binding> bound_;
    QString listening_; // the object path whose pressed signal is connected
};

} // namespace quillory::kde

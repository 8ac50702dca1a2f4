// SPDX-License-Identifier: GPL-3.0-or-later
// The pointer over the whole screen during a drag's first moments on KWin, for the wiggle: the drag sensor's
// strips see the drag only where they lie, and a surface over the screen would take the drop from its real
// target. KWin runs scripts (JavaScript) that read `workspace.cursorPos`; for a few seconds after a drag
// begins, a script of ours reports each move of the pointer to this object over the session bus, and then it
// is unloaded, so between drags neither KWin nor the application does anything. The script calls the
// application's own unique connection (no well-known name another program could take), and only calls from
// the connection that owns org.kde.KWin are heard. The script's file lies in a folder only the user can read.
// Main thread only.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QTimer>

#include <chrono>
#include <filesystem>

namespace quillory::wayland {

class KWinPointerReporter final : public QDBusVirtualObject {
    Q_OBJECT
public:
    static constexpr const char* kObjectPath = "/app/quillory/Quillory/KWinPointer";
    static constexpr const char* kInterface = "app.quillory.Quillory.KWinPointer";
    static constexpr const char* kKWinBusName = "org.kde.KWin";
    // How long after a drag begins the pointer is followed.
    static constexpr std::chrono::milliseconds kFollowLimit{4000};

    // `scriptFolder`: where the script's file is written (made private if it must be made).
    KWinPointerReporter(QDBusConnection bus, std::filesystem::path scriptFolder,
                        QString kwinBusName = QString::fromLatin1(kKWinBusName));
    ~KWinPointerReporter() override;

    // Whether KWin is on the bus and this object is served.
    [[nodiscard]] bool isAvailable() const;
    // A drag may have begun: the pointer is followed for kFollowLimit from now.
    void follow();
    [[nodiscard]] bool isFollowing() const { return following_; }

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

Q_SIGNALS:
    // In KWin's logical pixels; `seconds` on the steady clock.
    void pointerMoved(QPointF position, double seconds);
    void followingStarted();
    void followingEnded();

private Q_SLOTS:
    void loaded(const QDBusMessage& reply);

private:
    void unload();
    [[nodiscard]] QString kwinOwner() const;

    QDBusConnection bus_;
    std::filesystem::path scriptFolder_;
    QString kwinBusName_;
    QString pluginName_;
    QString followedOwner_; // KWin's unique name while following: unique names are never given again
    bool registered_ = false;
    bool following_ = false;
    QTimer limit_;
};

} // namespace quillory::wayland

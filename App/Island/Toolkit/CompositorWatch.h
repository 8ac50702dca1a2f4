// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a compositing manager blends windows on this display, followed as it changes: on X11 the owner of
// the _NET_WM_CM_S<n> selection, which XFixes reports the moment a compositor starts, quits or crashes. The
// island's windows take their look from it (a translucent material and a shadow, or an opaque body cut to
// its outline), so a compositor turned on or off while Quillory runs never leaves a black frame or black
// corners behind. Main thread only.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>

namespace quillory::island {

class CompositorWatch final : public QObject, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // The one watch of the application's display (made on first use).
    [[nodiscard]] static CompositorWatch& instance();

    // On the offscreen platform (tests, gallery) and others than X11: always true.
    [[nodiscard]] bool isRunning() const { return running_; }

signals:
    void runningChanged(bool running);

private:
    CompositorWatch();
    ~CompositorWatch() override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    [[nodiscard]] bool askOwner() const;

    bool running_ = true;
    bool watching_ = false;
    std::uint32_t selection_ = 0;    // the _NET_WM_CM_S<n> atom
    std::uint8_t xfixesEvent_ = 0;   // XFixes' first event code
};

} // namespace quillory::island

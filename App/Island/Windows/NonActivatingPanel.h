// SPDX-License-Identifier: GPL-3.0-or-later
// The island's top-level windows: the island itself, the hot-zone strips and the hint bar. They sit above
// every other window, over top bars and beside full-screen programs, and never take the focus away from the
// program the user is working in while a file is being dragged out of it.
//
// On X11 they are override-redirect windows (Qt::BypassWindowManagerHint): the window manager neither moves,
// decorates nor lists them, so their frame is exactly the one asked for, with or without a window manager.
// They are shown without activation; only the island panel may take the keyboard, and only when clicked.
// Their windows have an alpha channel wherever X offers one. When a compositor blends windows they are
// transparent outside what they paint; without one (a compositor may start or quit at any time) alpha means
// nothing and what they leave unpainted shows black, so the island and the hint bar are then opaque and cut
// to their shape with a window mask (X's bounding shape). The island takes the pointer only where it
// draws (X's input shape), with or without a compositor.
//
// Compositors add shadows of their own to windows they think are ordinary. Each window asks for none in the
// ways compositors read: it is typed as a dock (picom's sample configuration, which most users start from,
// gives docks no shadow and xfwm4 shadows no dock by default), it names the room it paints its own shadow in
// with _GTK_FRAME_EXTENTS (excluded from shadows by the same configuration) and carries _COMPTON_SHADOW = 0
// (read by configurations that respect it). The island also asks KWin to blur what lies behind its outline
// where KWin offers that. They never have the focus, so compositors that dim inactive windows would always
// dim them: each says it is fully opaque (_NET_WM_WINDOW_OPACITY), which those compositors honour instead.
#pragma once

#include <QMargins>
#include <QRegion>
#include <QWidget>

#include <optional>

namespace quillory::island {

class NonActivatingPanel : public QWidget {
    Q_OBJECT
public:
    enum class Input {
        keyboardWhenClicked, // the island: takes the keyboard when clicked, never when shown
        pointerOnly,         // hot zones: pointer and drags, never the keyboard
        none,                // the hint bar: transparent for the pointer as well
    };

    explicit NonActivatingPanel(Input input, QWidget* parent = nullptr);

    [[nodiscard]] Input input() const { return input_; }
    // Whether a compositor blends this window with what lies beneath it now (see CompositorWatch).
    [[nodiscard]] bool isTranslucent() const;

    // Shows the panel on top of the stacking order without activating it.
    void orderFront();
    void orderOut();
    // Puts the panel back on top of other override-redirect windows (they stack in the order they were
    // raised, and a drag source or another program may have raised its own since).
    void reorderFront();

    // The part of the window that takes the pointer and drags (X11 input shape); an empty region restores
    // the whole window. The window's painted outline is unaffected.
    void setInputRegion(const QRegion& region);

    // The margins in which the window paints its own shadow (told to compositors; none by default).
    void setFrameExtents(const QMargins& extents);
    // The part of the window behind which a compositor that can should blur (logical pixels; empty: none).
    // Has an effect only where blurBehindAvailable().
    void setBlurRegion(const QRegion& region);

protected:
    void showEvent(QShowEvent* event) override;
    // A compositor started or quit: the window's look and shape follow.
    virtual void compositingChanged(bool translucent);

private:
    void applyInputRegion();
    void applyCompositorHints();
    void applyBlurRegion();

    Input input_;
    QRegion inputRegion_;
    QMargins frameExtents_;
    QRegion blurRegion_;
    std::optional<bool> blurAvailable_;
    bool blurApplied_ = false; // the window carries a blur region now
};

// Whether the display routes the pointer by windows' input shapes. Xwayland does not pass them on to the
// Wayland compositor, which gives the whole window every click over it: there a window must be no larger than
// what takes the pointer.
[[nodiscard]] bool inputShapesHonoured();

// Whether the compositor blurs behind windows that ask for it: KWin announces its blur by a property named
// _KDE_NET_WM_BLUR_BEHIND_REGION on the root window while its blur effect is on. False without X11 or without
// a compositor.
[[nodiscard]] bool blurBehindAvailable();

} // namespace quillory::island

// SPDX-License-Identifier: GPL-3.0-or-later
// Tooltips that compositors show opaque. Compositors make tooltip windows see-through by their type (picom's
// sample configuration: 75 %), and a tooltip over the island's text then mixes with it and reads as neither.
// Each tooltip window says it is fully opaque (_NET_WM_WINDOW_OPACITY) as it comes up, which those
// compositors honour instead. Installed once on the application; does nothing off X11.
#pragma once

#include <QObject>

namespace quillory::island {

class OpaqueToolTips final : public QObject {
    Q_OBJECT
public:
    // Watches every widget of the application (as an event filter of `application`, its parent).
    explicit OpaqueToolTips(QObject* application);

    // Marks `window`'s native window fully opaque for compositors.
    static void markOpaque(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace quillory::island

// SPDX-License-Identifier: GPL-3.0-or-later
// The hub's pin, clear and hide buttons. Pin and clear show only while the island holds shelf entries or
// cards; hide is always there.
#pragma once

#include "AppState.h"

#include <QWidget>

#include <functional>

namespace quillory::island {

class IconButton;

class HubToolbar final : public QWidget {
    Q_OBJECT
public:
    HubToolbar(AppState& state, QWidget* parent = nullptr);

    // Called by the hide button.
    std::function<void()> onClose;

    [[nodiscard]] IconButton* pinButton() const { return pin_; }
    [[nodiscard]] IconButton* clearButton() const { return clear_; }
    [[nodiscard]] IconButton* hideButton() const { return hide_; }
    // Shows the buttons the content calls for and takes their size; the root calls it before laying out.
    void sync();

    [[nodiscard]] QSize sizeHint() const override;

private:
    AppState& state_;
    IconButton* pin_;
    IconButton* clear_;
    IconButton* hide_;
};

} // namespace quillory::island

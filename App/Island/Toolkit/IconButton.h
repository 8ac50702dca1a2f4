// SPDX-License-Identifier: GPL-3.0-or-later
// A round, borderless icon button: a glyph on a faint circle, with a tooltip. The hub's toolbar (24 px,
// 11 px glyph) and the cards' header and quick actions (20 px, 10 px glyph) are made of these. It takes the
// first click even though the island's window is never active.
#pragma once

#include "Toolkit/PressableControl.h"
#include <QString>

namespace quillory::island {

class IconButton final : public PressableControl {
    Q_OBJECT
public:
    IconButton(const QString& symbol, double diameter, double symbolSize, double circleOpacity,
               QWidget* parent = nullptr);

    [[nodiscard]] const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    // The tooltip, also the button's accessible name.
    void setHelp(const QString& text);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    double diameter_;
    double symbolSize_;
    double circleOpacity_;
};

} // namespace quillory::island

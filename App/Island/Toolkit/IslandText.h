// SPDX-License-Identifier: GPL-3.0-or-later
// Texts of the island's views: their translations, and the breaking, eliding and drawing of short texts in
// the small fixed spaces of the hub and the cards.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>

#include <functional>
#include <QString>
#include <QStringList>

class QPainter;

namespace quillory::island {

// The views' own user-visible texts: the English text is the key (context "Island"), so a missing
// translation shows English.
[[nodiscard]] QString islandText(const char* english);
// A text with a count: "%n" in the English text is replaced by `count`, and translations pick their plural.
[[nodiscard]] QString islandText(const char* english, int count);

// A text broken at word boundaries (or anywhere, for a word longer than a line) into lines of at most
// `width`; when it needs more than `maximumLines`, the last line shown ends with an ellipsis. Line breaks in
// the text are kept.
struct TextLines {
    QStringList lines;
    double lineHeight = 0;
    bool elided = false;

    [[nodiscard]] double height() const { return lines.size() * lineHeight; }
};
[[nodiscard]] TextLines breakText(const QString& text, const QFont& font, double width, int maximumLines);

// One line, elided at the end or in the middle to fit `width`.
[[nodiscard]] QString elideLine(const QString& text, const QFont& font, double width,
                                Qt::TextElideMode mode = Qt::ElideRight);

// Draws the lines from the top of `area`, each aligned horizontally by `alignment` (left, centre or right);
// baselines land on whole device pixels so small text stays crisp.
void drawTextLines(QPainter& painter, const TextLines& text, const QRectF& area, const QFont& font,
                   const QColor& color, Qt::Alignment alignment = Qt::AlignLeft);
// One line of text centred vertically in `area`, aligned horizontally by `alignment`, crisp as above.
void drawTextLine(QPainter& painter, const QString& text, const QRectF& area, const QFont& font,
                  const QColor& color, Qt::Alignment alignment = Qt::AlignLeft);

// Every text the island draws passes the observer first (the contrast test measures each against what lies
// behind it): the text, its ink (the pen colour with the painter's opacity folded into its alpha) and where
// its glyphs land in the painted device's pixels. An observer answering false leaves the text undrawn.
struct DrawnText {
    QString text;
    QColor ink;
    QRectF deviceRect;
};
using TextDrawObserver = std::function<bool(const DrawnText&)>;
// Installs (or with an empty function removes) the observer; main thread only.
void setTextDrawObserver(TextDrawObserver observer);

// The height of one line of `font`, rounded up to a whole pixel.
[[nodiscard]] double lineHeight(const QFont& font);
// The advance width of `text` in `font`.
[[nodiscard]] double textWidth(const QString& text, const QFont& font);

} // namespace quillory::island

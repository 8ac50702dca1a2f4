// SPDX-License-Identifier: GPL-3.0-or-later
#include "Toolkit/IslandText.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace quillory::island {

namespace {

// Fits short texts into given widths and paints them on the device's pixel grid. breakText and
// elideLine turn a string into pieces that fit, and the two draw functions place text from font
// metrics and pass each line to drawLine, which asks the shared observer before painting.
// TextLines carries a line height but no font, so a broken text must be drawn with the font it was
// broken with.
constexpr const char* kContext = "Island";

double devicePixelRatioOf(const QPainter& painter) {
    return painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
}

double snapped(double value, double ratio) {
    return std::round(value * ratio) / ratio;
}

// A wrapped line's span includes the space or separator it broke at. Left in, that would count in
// textWidth and shift centred and right-aligned lines.
QString withoutTrailingBreaks(QString line) {
    while (!line.isEmpty() && (line.back().isSpace() || line.back() == QChar::LineSeparator)) {
        line.chop(1);
    }
    return line;
}

double alignedX(const QString& line, const QFont& font, const QRectF& area, Qt::Alignment alignment) {
    if (alignment & Qt::AlignHCenter) {
        return area.left() + (area.width() - textWidth(line, font)) / 2;
    }
    if (alignment & Qt::AlignRight) {
        return area.right() - textWidth(line, font);
    }
    return area.left();
}

// Returned by reference so that setTextDrawObserver can replace it in place; it starts out empty,
// and drawLine then skips all measuring.
TextDrawObserver& textDrawObserver() {
    static TextDrawObserver observer;
    return observer;
}

// Draws one line with its baseline's start at `origin`, unless the observer keeps it back.
void drawLine(QPainter& painter, const QPointF& origin, const QString& line, const QFont& font) {
    if (const TextDrawObserver& observer = textDrawObserver()) {
        QColor ink = painter.pen().color();
        ink.setAlphaF(static_cast<float>(ink.alphaF() * painter.opacity()));
        // The tight rectangle is relative to the baseline's start, so moving it by `origin` gives
        // painter coordinates.
        const QRectF glyphs = QFontMetricsF(font).tightBoundingRect(line).translated(origin);
        // Only what can be seen: within the painter's clip and the widget's visible part.
        QRectF seen = painter.deviceTransform().mapRect(glyphs);
        if (painter.hasClipping()) {
            seen &= painter.deviceTransform().mapRect(painter.clipBoundingRect());
        }
        // The system clip is already in device pixels and needs no mapping. An empty one means
        // that no clip is set; intersecting with it would wipe out the rectangle.
        if (const QPaintEngine* engine = painter.paintEngine();
            engine != nullptr && !engine->systemClip().isEmpty()) {
            seen &= QRectF(engine->systemClip().boundingRect());
        }
        if (!observer({line, ink, seen})) {
            return;
        }
    }
    painter.drawText(origin, line);
}

} // namespace

void setTextDrawObserver(TextDrawObserver observer) {
    textDrawObserver() = std::move(observer);
}

QString islandText(const char* english) {
    return QCoreApplication::translate(kContext, english);
}

QString islandText(const char* english, int count) {
    return QCoreApplication::translate(kContext, english, nullptr, count);
}

double lineHeight(const QFont& font) {
    return std::ceil(QFontMetricsF(font).height());
}

double textWidth(const QString& text, const QFont& font) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

QString elideLine(const QString& text, const QFont& font, double width, Qt::TextElideMode mode) {
    QString single = text;
    single.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QFontMetricsF(font).elidedText(single, mode, std::max(0.0, width));
}

TextLines breakText(const QString& text, const QFont& font, double width, int maximumLines) {
    TextLines result;
    result.lineHeight = lineHeight(font);
    if (text.isEmpty() || maximumLines <= 0) {
        return result;
    }
    QString prepared = text;
    // QTextLayout breaks at a line separator but not at '\n'. The swap is one character for one,
    // so the spans index `prepared` directly.
    prepared.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(prepared, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<std::pair<int, int>> spans;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1.0, width));
        spans.emplace_back(line.textStart(), line.textLength());
        // One line more than allowed is laid out, only to learn that the text overflows: with a
        // maximum of 2, the loop stops at the third span.
        if (static_cast<int>(spans.size()) > maximumLines) {
            break;
        }
    }
    layout.endLayout();
    const int shown = std::min(static_cast<int>(spans.size()), maximumLines);
    for (int i = 0; i < shown; ++i) {
        result.lines << withoutTrailingBreaks(prepared.mid(spans[static_cast<std::size_t>(i)].first,
                                                           spans[static_cast<std::size_t>(i)].second));
    }
    if (static_cast<int>(spans.size()) > maximumLines) {
        // The last line shown takes the rest of the text, cut with an ellipsis.
        QString rest = prepared.mid(spans[static_cast<std::size_t>(shown - 1)].first);
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        result.lines.back() = QFontMetricsF(font).elidedText(rest.trimmed(), Qt::ElideRight, width);
        result.elided = true;
    }
    return result;
}

void drawTextLines(QPainter& painter, const TextLines& text, const QRectF& area, const QFont& font,
                   const QColor& color, Qt::Alignment alignment) {
    const double ratio = devicePixelRatioOf(painter);
    const QFontMetricsF metrics(font);
    painter.save();
    painter.setFont(font);
    // drawLine reads its ink from the painter's pen, so the pen must be set before the loop.
    painter.setPen(color);
    double top = area.top();
    for (const QString& line : text.lines) {
        // Centre the font's own height in the rounded line box, then put the baseline on a pixel.
        const double baseline =
            snapped(top + (text.lineHeight - metrics.height()) / 2 + metrics.ascent(), ratio);
        drawLine(painter, QPointF(snapped(alignedX(line, font, area, alignment), ratio), baseline), line, font);
        // `top` advances unsnapped, so rounding errors do not add up from line to line.
        top += text.lineHeight;
    }
    painter.restore();
}

void drawTextLine(QPainter& painter, const QString& text, const QRectF& area, const QFont& font,
                  const QColor& color, Qt::Alignment alignment) {
    const double ratio = devicePixelRatioOf(painter);
    const QFontMetricsF metrics(font);
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    // A font taller than the area makes the offset negative, and the text spills evenly above and
    // below.
    const double baseline =
        snapped(area.top() + (area.height() - metrics.height()) / 2 + metrics.ascent(), ratio);
    drawLine(painter, QPointF(snapped(alignedX(text, font, area, alignment), ratio), baseline), text, font);
    painter.restore();
}

} // namespace quillory::island

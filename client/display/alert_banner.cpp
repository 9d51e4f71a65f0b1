/*
 * Paints one banner. It fills the widget black, then draws the style's word centred, starting at
 * the widget's full height in pixels and shrinking it until it fits. Outlined styles get black
 * letters with a 2-pixel edge in the colour, and the others get letters filled with the colour.
 */
#include "client/display/alert_banner.hpp"

#include <QPainter>
#include <QPainterPath>

namespace vorna::display {

AlertBanner::AlertBanner(const BannerStyle& style, QWidget* parent)
    : QWidget(parent), style_(style) {
    // The opaque hint holds because the first step of paintEvent fills every pixel black, so Qt
    // need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void AlertBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Qt::black);

    const QColor colour(style_.colour.r, style_.colour.g, style_.colour.b);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Black);
    font.setPixelSize(height());
    const QString word =
        QString::fromLatin1(style_.word.data(), static_cast<qsizetype>(style_.word.size()));
    // Shrink the word until it fits the width with a small margin.
    const int room = width() * 92 / 100;
    // The size drops one pixel at a time and stops at 6 pixels even if the word still overflows.
    // For example, a 300-pixel-wide banner gives a room of 276.
    while (font.pixelSize() > 6 && QFontMetrics(font).horizontalAdvance(word) > room) {
        font.setPixelSize(font.pixelSize() - 1);
    }

    QPainterPath path;
    const QFontMetrics metrics(font);
    const qreal x = (width() - metrics.horizontalAdvance(word)) / 2.0;
    // The baseline sits half the cap height below the middle, which centres the capitals
    // vertically.
    const qreal y = (height() + metrics.capHeight()) / 2.0;
    path.addText(QPointF(x, y), font, word);
    if (style_.outlined) {
        painter.fillPath(path, Qt::black);
        painter.strokePath(path, QPen(colour, 2.0));
    } else {
        painter.fillPath(path, colour);
    }
}

}  // namespace vorna::display

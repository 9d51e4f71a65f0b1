/*
 * Paints the alert window's header: a flat dark fill with a bold white title centred on it, whose
 * font shrinks until the title fits the widget's width.
 */
#include "client/display/alert_header.hpp"

#include <QPainter>

namespace vorna::display {

AlertHeader::AlertHeader(QWidget* parent) : QWidget(parent) {
    // The attribute matches paintEvent, which fills the whole rect itself, so Qt does not erase
    // the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void AlertHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    painter.fillRect(area, QColor(16, 32, 72));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    font.setPixelSize(28);
    const QString title = QStringLiteral("Emergency Alert Message");
    // Shrinks one pixel at a time from 28 while the title is wider than 92% of the widget,
    // stopping at 8 px even if it still overflows; e.g. width 200 gives a limit of 184 px.
    while (font.pixelSize() > 8 &&
           QFontMetrics(font).horizontalAdvance(title) > width() * 92 / 100) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(area, Qt::AlignCenter, title);
}

}  // namespace vorna::display

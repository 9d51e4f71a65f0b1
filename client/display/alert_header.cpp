#include "client/display/alert_header.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vorna::display {

HeaderLook HeaderLookFor(unsigned version_code) {
    if (version_code >= 0x602) {
        return HeaderLook::kFlatNavy;
    }
    if (version_code == 0x601) {
        return HeaderLook::kBlueCurves;
    }
    if (version_code == 0x600) {
        return HeaderLook::kTealGradient;
    }
    if (version_code >= 0x501) {
        return HeaderLook::kBlueGradientSerif;
    }
    return HeaderLook::kTemplate;
}

AlertHeader::AlertHeader(HeaderLook look, QWidget* parent) : QWidget(parent), look_(look) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void AlertHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    bool serif = false;
    switch (look_) {
        case HeaderLook::kFlatNavy:
            painter.fillRect(area, QColor(16, 32, 72));
            break;
        case HeaderLook::kBlueCurves: {
            painter.fillRect(area, QColor(30, 90, 180));
            painter.setPen(QPen(QColor(140, 190, 255, 120), 2));
            for (int i = 0; i < 3; ++i) {
                QPainterPath curve;
                curve.moveTo(0, area.height() * (0.6 + 0.15 * i));
                curve.cubicTo(area.width() * 0.3, area.height() * 0.1, area.width() * 0.6,
                              area.height() * 1.1, area.width(), area.height() * (0.3 + 0.1 * i));
                painter.drawPath(curve);
            }
            break;
        }
        case HeaderLook::kTealGradient: {
            QLinearGradient gradient(area.topLeft(), area.topRight());
            gradient.setColorAt(0, QColor(0, 128, 128));
            gradient.setColorAt(1, QColor(40, 170, 60));
            painter.fillRect(area, gradient);
            break;
        }
        case HeaderLook::kBlueGradientSerif:
        case HeaderLook::kTemplate: {
            QLinearGradient gradient(area.topLeft(), area.topRight());
            gradient.setColorAt(0, QColor(0, 0, 128));
            gradient.setColorAt(1, QColor(80, 130, 230));
            painter.fillRect(area, gradient);
            serif = true;
            break;
        }
    }
    QFont font(serif ? QStringLiteral("Times New Roman") : QStringLiteral("DejaVu Sans"));
    font.setStyleHint(serif ? QFont::Serif : QFont::SansSerif);
    font.setBold(true);
    font.setPixelSize(28);
    const QString title = QStringLiteral("Emergency Alert Message");
    while (font.pixelSize() > 8 &&
           QFontMetrics(font).horizontalAdvance(title) > width() * 92 / 100) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(area, Qt::AlignCenter, title);
}

}  // namespace vorna::display

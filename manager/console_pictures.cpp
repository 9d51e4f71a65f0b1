/*
 * Paints the console's pictures at run time with QPainter. One helper draws the warning triangle
 * scaled to any box, and both pictures place it. The icon repeats the drawing on transparent
 * pixmaps at six sizes, so each size is painted rather than scaled. The banner draws the triangle
 * inside a white disc beside the product name.
 */
#include "manager/console_pictures.hpp"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace vorna::manager {

namespace {

const QColor kAlertRed(0xd0, 0x10, 0x10);

void DrawTriangle(QPainter& painter, const QRectF& box) {
    QPainterPath triangle;
    // The points are fractions of the box: for a 16 px box the apex sits 0.96 px below the top and
    // the base 1.28 px above the bottom.
    triangle.moveTo(box.center().x(), box.top() + box.height() * 0.06);
    triangle.lineTo(box.right() - box.width() * 0.04, box.bottom() - box.height() * 0.08);
    triangle.lineTo(box.left() + box.width() * 0.04, box.bottom() - box.height() * 0.08);
    triangle.closeSubpath();
    // The white outline is a sixteenth of the box wide but never under 1 px, so it is 1 px at 16
    // and 8 px at 128.
    painter.setPen(QPen(Qt::white, std::max(1.0, box.width() / 16)));
    painter.setBrush(kAlertRed);
    painter.drawPath(triangle);
    // The exclamation mark: a bar and a dot.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    const double w = box.width() / 9;
    const double x = box.center().x() - w / 2;
    painter.drawRect(QRectF(x, box.top() + box.height() * 0.34, w, box.height() * 0.30));
    painter.drawEllipse(QRectF(x, box.top() + box.height() * 0.70, w, w));
}

}  // namespace

QIcon ConsoleIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        DrawTriangle(painter, QRectF(0, 0, size, size));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPixmap AboutPicture() {
    QPixmap pixmap(360, 72);
    pixmap.fill(kAlertRed);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // The 64 px disc at (8,4) and the 52 px triangle box at (14,10) share a centre, leaving a 6 px
    // white ring around the triangle against the red ground.
    painter.drawEllipse(QRectF(8, 4, 64, 64));
    DrawTriangle(painter, QRectF(14, 10, 52, 52));
    QFont font;
    font.setPixelSize(34);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(84, 0, 270, 46), Qt::AlignLeft | Qt::AlignBottom,
                     QStringLiteral("VORNA"));
    font.setPixelSize(12);
    font.setBold(false);
    painter.setFont(font);
    painter.drawText(QRect(86, 46, 270, 22), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("Emergency Alert Messaging"));
    painter.end();
    return pixmap;
}

}  // namespace vorna::manager

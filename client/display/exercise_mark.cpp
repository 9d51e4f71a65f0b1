/*
 * Draws the exercise word into the two black strips to the left and right of the alert header.
 * AddExerciseMarks turns the header's position into window coordinates and hands each strip to
 * AddMark. AddMark makes a bold yellow label owned by the window and shrinks its font until the
 * word fits.
 */
#include "client/display/exercise_mark.hpp"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>

namespace vorna::display {

namespace {

void AddMark(QWidget* window, const QString& name, const QRect& area) {
    if (area.width() < 16 || area.height() < 16) {
        return;  // a screen too narrow for the strips: the banners still say it
    }
    auto* label = new QLabel(
        QString::fromLatin1(kExerciseWord.data(), static_cast<qsizetype>(kExerciseWord.size())),
        window);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 221, 0));
    label->setPalette(palette);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // The font starts at half the strip's height and drops one pixel at a time until the word fits
    // with 8 pixels to spare or the size reaches 8. For example, an 80-pixel strip starts at 40.
    font.setPixelSize(area.height() / 2);
    while (font.pixelSize() > 8 &&
           QFontMetrics(font).horizontalAdvance(label->text()) > area.width() - 8) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    label->setFont(font);
    label->setGeometry(area);
}

}  // namespace

void AddExerciseMarks(QWidget* window, const AlertLayout& layout) {
    // Child coordinates: the window's own origin.
    const Rect& header = layout.header;
    // This is the left strip's width. A window at x 0 with a header at x 560 and width 800 gives
    // 560, and the right strip then runs from 1360 to the window's edge.
    const int left = header.x - layout.window.x;
    const int right_start = left + header.width;
    AddMark(window, QStringLiteral("exerciseMarkLeft"), QRect(0, 0, left, header.height));
    AddMark(window, QStringLiteral("exerciseMarkRight"),
            QRect(right_start, 0, layout.window.width - right_start, header.height));
}

}  // namespace vorna::display

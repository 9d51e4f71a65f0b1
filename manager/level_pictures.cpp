/*
 * Builds a row of hidden labels, one for each entry of AlertLevels(). Each label holds a 48x48
 * pixmap filled with a colour chosen from the level's value, with the level's name centred on it.
 * Each label's object name is built from the level's picture id, and that name is the only handle
 * to the label once it is added. Nothing here shows the labels.
 */
#include "manager/level_pictures.hpp"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include "manager/alert_levels.hpp"

namespace vorna::manager {

namespace {

// Level values 1 to 10 map to fixed colours. Any other value, including 0 or a negative one, gets
// the default colour.
QColor LevelColour(int value) {
    switch (value) {
        case 5:
            return QColor(0xd0, 0x10, 0x10);
        case 4:
            return QColor(0xff, 0x8c, 0x00);
        case 3:
            return QColor(0xff, 0xd7, 0x00);
        case 2:
            return QColor(0x10, 0xa0, 0x30);
        case 1:
            return QColor(0x10, 0x50, 0xd0);
        case 6:
            return QColor(0xff, 0x69, 0xb4);
        case 7:
            return QColor(0xc0, 0xc0, 0xc0);
        case 8:
            return QColor(0xff, 0xff, 0xff);
        case 9:
            return QColor(0x80, 0x80, 0x80);
        case 10:
            return QColor(0x00, 0x00, 0x00);
        default:
            return QColor(0x60, 0x90, 0xa0);  // Test
    }
}

}  // namespace

void AddLevelPictures(QWidget* container) {
    // The layout installs itself on the container, so the container must not already have a
    // layout.
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const auto& level : AlertLevels()) {
        QPixmap pixmap(48, 48);
        const QColor colour = LevelColour(level.value);
        pixmap.fill(colour);
        QPainter painter(&pixmap);
        // The border and the name are drawn in black when DarkTextOn says the fill's RGB wants
        // dark text, and in white otherwise.
        const QColor text =
            DarkTextOn(colour.red(), colour.green(), colour.blue()) ? Qt::black : Qt::white;
        painter.setPen(text);
        // With the one-pixel pen, a rectangle from 0,0 sized 47x47 covers pixels 0 to 47, so the
        // frame sits on the pixmap's outer edge.
        painter.drawRect(0, 0, 47, 47);
        painter.drawText(pixmap.rect(), Qt::AlignCenter,
                         QString::fromUtf8(level.name.data(), int(level.name.size())));
        // Painting ends before the pixmap is handed to the label.
        painter.end();
        auto* picture = new QLabel(container);
        picture->setObjectName(QStringLiteral("levelPicture_%1").arg(level.picture_id));
        picture->setPixmap(pixmap);
        picture->setVisible(false);
        layout->addWidget(picture);
    }
}

}  // namespace vorna::manager

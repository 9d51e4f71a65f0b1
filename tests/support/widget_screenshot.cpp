/*
 * Grabs a widget into a pixmap and writes it to the path ScreenshotPath gives; a null widget
 * returns false without writing anything.
 */
#include "tests/support/widget_screenshot.hpp"

#include <QPixmap>
#include <QWidget>

#include "tests/support/screenshot.hpp"

namespace vorna::test {

bool SaveScreenshot(QWidget* widget, std::string_view folder, std::string_view name) {
    const auto path = ScreenshotPath(folder, name);
    return widget != nullptr && widget->grab().save(QString::fromStdString(path.string()));
}

bool SaveScreenshot(QWidget* widget, std::string_view folder, const QString& name) {
    return SaveScreenshot(widget, folder, name.toStdString());
}

}  // namespace vorna::test

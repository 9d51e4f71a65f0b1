#include "tests/support/widget_screenshot.hpp"

#include <QPixmap>
#include <QWidget>

#include "tests/support/screenshot.hpp"

namespace vorna::test {

bool SaveScreenshot(QWidget* widget, std::string_view folder, const QString& name) {
    const auto path = ScreenshotPath(folder, name.toStdString());
    return widget != nullptr && widget->grab().save(QString::fromStdString(path.string()));
}

}  // namespace vorna::test

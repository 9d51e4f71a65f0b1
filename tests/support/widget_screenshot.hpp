// A window's picture saved where the tests keep them (see screenshot.hpp).
#pragma once

#include <QString>
#include <string_view>

class QWidget;

namespace vorna::test {

// Grabs the widget and saves it as build/screenshots/<folder>/<name>.png; false when it
// could not be written.
bool SaveScreenshot(QWidget* widget, std::string_view folder, std::string_view name);
bool SaveScreenshot(QWidget* widget, std::string_view folder, const QString& name);
inline bool SaveScreenshot(QWidget* widget, std::string_view folder, const char* name) {
    return SaveScreenshot(widget, folder, std::string_view(name));
}

}  // namespace vorna::test

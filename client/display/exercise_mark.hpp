// The mark of an exercise on the alert window: "EXERCISE" in large yellow capitals in
// the black strips beside the header, and as the banners' word, so nobody takes a drill
// for a real alert (or the reverse).
#pragma once

#include <QWidget>

#include <string_view>

#include "client/display/alert_layout.hpp"

namespace vorna::display {

inline constexpr std::string_view kExerciseWord = "EXERCISE";

// Adds the two marks (object names "exerciseMarkLeft", "exerciseMarkRight").
void AddExerciseMarks(QWidget* window, const AlertLayout& layout);

}  // namespace vorna::display

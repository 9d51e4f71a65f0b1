// The colour pictures of the alert levels: one label per level, named after its picture
// id ("levelPicture_145"), painted rather than loaded.
#pragma once

#include <QWidget>

namespace vorna::manager {

// Fills `container` with the eleven pictures, all hidden.
void AddLevelPictures(QWidget* container);

}  // namespace vorna::manager

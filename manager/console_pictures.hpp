// The console's own pictures, drawn rather than shipped: the program icon of every window
// and the picture of the "About" page.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace vorna::manager {

// A red warning triangle with an exclamation mark, at the usual icon sizes.
QIcon ConsoleIcon();
// The product's banner: the icon beside the name, on the alert red.
QPixmap AboutPicture();

}  // namespace vorna::manager

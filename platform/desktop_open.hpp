// Opening a file with the program the desktop has for it.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace vorna::platform {

// Starts the desktop's opener for `path` without waiting; `done` runs later on the
// calling thread with false when no program took the file (no opener, or it refused).
// Nothing runs once `context` is gone.
void OpenWithDesktop(const QString& path, QObject* context, std::function<void(bool opened)> done);

}  // namespace vorna::platform

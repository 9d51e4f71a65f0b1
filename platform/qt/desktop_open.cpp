/*
 * Opens a path with the desktop's default application by running xdg-open. The result goes to done
 * exactly once: true only when xdg-open exits normally with code 0.
 */
#include "platform/desktop_open.hpp"

#include <QProcess>

#include <memory>
#include <utility>

namespace vorna::platform {

void OpenWithDesktop(const QString& path, QObject* context, std::function<void(bool opened)> done) {
    // The process object is parented to context, so it goes away with context even if neither
    // signal ever arrives.
    auto* opener = new QProcess(context);
    // Both signals may come for one failure; the answer is given once.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    auto finish = [opener, answer](bool opened) {
        if (*answer) {
            // Clearing the shared function before calling it means the second signal of the same
            // failure finds it empty. deleteLater may run twice, which Qt allows.
            auto once = std::exchange(*answer, nullptr);
            once(opened);
        }
        opener->deleteLater();
    };
    QObject::connect(opener, &QProcess::errorOccurred, opener,
                     [finish](QProcess::ProcessError error) {
                         // Other errors, such as a crash, are followed by finished, which gives
                         // the answer.
                         if (error == QProcess::FailedToStart) {
                             finish(false);
                         }
                     });
    QObject::connect(opener, &QProcess::finished, opener,
                     [finish](int code, QProcess::ExitStatus status) {
                         finish(status == QProcess::NormalExit && code == 0);
                     });
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({path});
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    opener->start();
}

}  // namespace vorna::platform

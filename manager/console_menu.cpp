/*
 * Builds the console's menu bar: a File menu with Settings and Exit and a Help menu with About.
 * Each action gets an object name so code outside can find it, and each trigger calls the matching
 * function of `commands`.
 */
#include "manager/console_menu.hpp"

#include <QAction>
#include <QKeySequence>

namespace vorna::manager {

QMenuBar* MakeConsoleMenu(QWidget* window, const ConsoleCommands& commands) {
    auto* bar = new QMenuBar(window);
    bar->setObjectName("menu");
    QMenu* file = bar->addMenu(QObject::tr("&File"));
    QAction* settings = file->addAction(QObject::tr("&Settings"));
    settings->setObjectName("settingsAction");
    QAction* exit = file->addAction(QObject::tr("E&xit"));
    exit->setObjectName("exitAction");
    QMenu* help = bar->addMenu(QObject::tr("&Help"));
    QAction* about = help->addAction(QObject::tr("&About ..."));
    about->setObjectName("aboutAction");
    // "?" is a shifted key on most layouts: Alt+Shift+? is the same keys pressed.
    about->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Question),
                         QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Question),
                         QKeySequence(Qt::ALT | Qt::Key_Slash)});
    // ApplicationShortcut makes the About keys work while any window of the application is active,
    // not only `window`.
    about->setShortcutContext(Qt::ApplicationShortcut);
    window->addAction(about);  // a menu never opened does not carry its shortcuts alone
    // Each lambda holds its own copy of the function, so `commands` need not outlive this call;
    // with `window` as the context, the connection ends when that window is destroyed.
    QObject::connect(settings, &QAction::triggered, window, [f = commands.settings] { f(); });
    QObject::connect(exit, &QAction::triggered, window, [f = commands.exit] { f(); });
    QObject::connect(about, &QAction::triggered, window, [f = commands.about] { f(); });
    return bar;
}

}  // namespace vorna::manager

/*
 * Shows notices as message boxes in a widget application and writes them to standard error
 * otherwise. GuiNotifier::Show can be called from any thread: it hands the box to the
 * application's thread, where widgets must be created.
 */
#include "platform/gui_notice.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <iostream>

namespace vorna::platform {

namespace {

QMessageBox::Icon BoxIcon(NoticeIcon icon) {
    switch (icon) {
        case NoticeIcon::Error:
            return QMessageBox::Critical;
        case NoticeIcon::Warning:
            return QMessageBox::Warning;
        case NoticeIcon::Information:
            return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

// The box is shown without waiting and deletes itself when closed, so Show never blocks.
void ShowBox(const Notice& notice) {
    auto* box = new QMessageBox(BoxIcon(notice.icon), QString::fromStdString(notice.caption),
                                QString::fromStdString(notice.text), QMessageBox::Ok);
    box->setObjectName(kNoticeBoxName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

}  // namespace

void GuiNotifier::Show(const Notice& notice) {
    QCoreApplication* app = QCoreApplication::instance();
    // With no application object, or a non-widget one, no box can be shown.
    if (qobject_cast<QApplication*>(app) == nullptr) {
        std::cerr << notice.caption << ": " << notice.text << std::endl;
        return;
    }
    if (QThread::currentThread() == app->thread()) {
        ShowBox(notice);
        return;
    }
    // The notice is copied into the queued call, so the caller's object may be gone before the box
    // is built.
    QMetaObject::invokeMethod(
        app, [notice] { ShowBox(notice); }, Qt::QueuedConnection);
}

}  // namespace vorna::platform

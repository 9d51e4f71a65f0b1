/*
 * Turns platform notices into Qt message boxes. MakeNoticeBox builds one box that deletes itself
 * when closed. ShowNotices opens the first box and chains the rest through that box's finished
 * signal, so the boxes appear one at a time without blocking the event loop.
 */
#include "configurator/notice_boxes.hpp"

namespace vorna::configurator {
namespace {

QMessageBox::Icon IconOf(platform::NoticeIcon icon) {
    switch (icon) {
        case platform::NoticeIcon::Error:
            return QMessageBox::Critical;
        case platform::NoticeIcon::Warning:
            return QMessageBox::Warning;
        case platform::NoticeIcon::Information:
            // Information ends here, and so does any value not listed: both get the Information
            // icon.
            break;
    }
    return QMessageBox::Information;
}

QString Shown(const std::string& text) {
    QString shown = QString::fromStdString(text);
    // Stored text may use CRLF line ends; they become single newlines before the box shows them.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

}  // namespace

QMessageBox* MakeNoticeBox(const platform::Notice& notice, QWidget* parent) {
    auto* box = new QMessageBox(IconOf(notice.icon), Shown(notice.caption), Shown(notice.text),
                                QMessageBox::Ok, parent);
    box->setObjectName(kNoticeBoxName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

void ShowNotices(std::vector<platform::Notice> notices, QWidget* parent) {
    if (notices.empty()) {
        return;
    }
    QMessageBox* box = MakeNoticeBox(notices.front(), parent);
    notices.erase(notices.begin());
    if (!notices.empty()) {
        // The rest of the list moves into the lambda, so each box carries the tail that follows
        // it. With three notices, closing the first opens the second, and the third has no
        // successor. Because the connection context is parent, the chain stops if parent is
        // destroyed.
        QObject::connect(box, &QMessageBox::finished, parent,
                         [rest = std::move(notices), parent] { ShowNotices(rest, parent); });
    }
    // open() returns at once, unlike exec(). The box is window-modal over parent.
    box->open();
}

}  // namespace vorna::configurator

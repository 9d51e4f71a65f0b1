#include "manager/confirmer.hpp"

#include <QMessageBox>

namespace vorna::manager {

void MessageBoxConfirmer::Ask(const std::string& caption, const std::string& text, Answer answer) {
    auto* box = new QMessageBox(QMessageBox::Question, QString::fromStdString(caption),
                                QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No);
    box->setObjectName("confirmBox");
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, answer = std::move(answer)](int) {
        answer(box->clickedButton() == box->button(QMessageBox::Yes));
    });
    box->open();
}

}  // namespace vorna::manager

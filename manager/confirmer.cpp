/*
 * Both confirmer methods share one helper that differs only in the icon. It opens a Yes/No box,
 * returns at once, and reports the choice to the callback when the box finishes.
 */
#include "manager/confirmer.hpp"

#include <QMessageBox>

namespace vorna::manager {

namespace {

void AskWith(QMessageBox::Icon icon, const std::string& caption, const std::string& text,
             Confirmer::Answer answer) {
    auto* box = new QMessageBox(icon, QString::fromStdString(caption), QString::fromStdString(text),
                                QMessageBox::Yes | QMessageBox::No);
    box->setObjectName("confirmBox");
    box->setDefaultButton(QMessageBox::No);
    // The box frees itself once it is closed, so nothing has to keep a pointer to it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, answer = std::move(answer)](int) {
        // Any ending other than Yes gives false, including Escape and the close button.
        answer(box->clickedButton() == box->button(QMessageBox::Yes));
    });
    // open() shows the box and returns at once, without a nested event loop.
    box->open();
}

}  // namespace

void MessageBoxConfirmer::Ask(const std::string& caption, const std::string& text, Answer answer) {
    AskWith(QMessageBox::Question, caption, text, std::move(answer));
}

void MessageBoxConfirmer::AskWarning(const std::string& caption, const std::string& text,
                                     Answer answer) {
    AskWith(QMessageBox::Warning, caption, text, std::move(answer));
}

}  // namespace vorna::manager

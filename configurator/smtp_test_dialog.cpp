/*
 * Asks for the recipient of the SMTP test message in a single field. Send accepts the dialog and
 * Cancel rejects it; the caller reads Text once it was accepted.
 */
#include "configurator/smtp_test_dialog.hpp"

#include "configurator/connectivity_tests.hpp"
#include "configurator/ui_smtp_test_dialog.h"

namespace vorna::configurator {

SmtpTestDialog::SmtpTestDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::SmtpTestDialog>()) {
    ui_->setupUi(this);
    // The recipient is capped at kTestInputLength characters.
    ui_->recipientEdit->setMaxLength(kTestInputLength);
    // Makes Send the default button, so Enter in the field accepts the dialog.
    ui_->sendButton->setDefault(true);
    connect(ui_->sendButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    ui_->recipientEdit->setFocus();
}

SmtpTestDialog::~SmtpTestDialog() = default;

QString SmtpTestDialog::Text() const {
    return ui_->recipientEdit->text();
}

}  // namespace vorna::configurator

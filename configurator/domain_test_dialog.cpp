/*
 * A small dialog with a user name field capped at kTestInputLength characters; Test accepts and
 * Cancel rejects, and the sheet reads Text() from its accepted handler.
 */
#include "configurator/domain_test_dialog.hpp"

#include "configurator/connectivity_tests.hpp"
#include "configurator/ui_domain_test_dialog.h"

namespace vorna::configurator {

DomainTestDialog::DomainTestDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::DomainTestDialog>()) {
    ui_->setupUi(this);
    ui_->userNameEdit->setMaxLength(kTestInputLength);
    // Test is the default button, so Enter in the name field accepts.
    ui_->testButton->setDefault(true);
    connect(ui_->testButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    ui_->userNameEdit->setFocus();
}

DomainTestDialog::~DomainTestDialog() = default;

QString DomainTestDialog::Text() const {
    return ui_->userNameEdit->text();
}

}  // namespace vorna::configurator

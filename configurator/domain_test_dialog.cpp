#include "configurator/domain_test_dialog.hpp"

#include "configurator/connectivity_tests.hpp"
#include "configurator/ui_domain_test_dialog.h"

namespace vorna::configurator {

DomainTestDialog::DomainTestDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::DomainTestDialog>()) {
    ui_->setupUi(this);
    ui_->userNameEdit_1013->setMaxLength(kTestInputLength);
    ui_->testButton_1->setDefault(true);
    connect(ui_->testButton_1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->cancelButton_2, &QPushButton::clicked, this, &QDialog::reject);
    ui_->userNameEdit_1013->setFocus();
}

DomainTestDialog::~DomainTestDialog() = default;

QString DomainTestDialog::Text() const {
    return ui_->userNameEdit_1013->text();
}

}  // namespace vorna::configurator

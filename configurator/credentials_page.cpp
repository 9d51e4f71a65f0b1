/*
 * Wraps the generated form for the credentials: Load fills the fields from CredentialsValues,
 * Store reads them back, user edits raise Changed, and the test button raises TestRequested. The
 * domain fields and the test button are enabled only while network authentication is checked.
 */
#include "configurator/credentials_page.hpp"

#include "configurator/ui_credentials_page.h"

namespace vorna::configurator {

CredentialsPage::CredentialsPage(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::CredentialsPage>()) {
    ui_->setupUi(this);
    // textEdited fires only when the user types, so the setText calls in Load do not raise
    // Changed.
    for (QLineEdit* edit :
         {ui_->userNameEdit, ui_->passwordEdit, ui_->domainNameEdit, ui_->groupNameEdit}) {
        connect(edit, &QLineEdit::textEdited, this, &CredentialsPage::Changed);
    }
    // toggled also fires on setChecked, so the enabled state follows Load as well, while Changed
    // listens to clicked, which only a user click raises.
    connect(ui_->enableNetworkAuthCheck, &QCheckBox::toggled, this,
            &CredentialsPage::UpdateEnabled);
    connect(ui_->enableNetworkAuthCheck, &QCheckBox::clicked, this, &CredentialsPage::Changed);
    connect(ui_->testButton, &QPushButton::clicked, this, &CredentialsPage::TestRequested);
    UpdateEnabled();
}

CredentialsPage::~CredentialsPage() = default;

void CredentialsPage::Load(const CredentialsValues& values) {
    ui_->userNameEdit->setText(QString::fromStdString(values.sender_username));
    ui_->passwordEdit->setText(QString::fromStdString(values.sender_password));
    ui_->domainNameEdit->setText(QString::fromStdString(values.domain_name));
    ui_->groupNameEdit->setText(QString::fromStdString(values.domain_security_group));
    ui_->enableNetworkAuthCheck->setChecked(values.domain_authentication);
    // Called directly because setChecked emits no toggled when the box already had that state.
    UpdateEnabled();
}

CredentialsValues CredentialsPage::Store() const {
    CredentialsValues values;
    values.sender_username = ui_->userNameEdit->text().toStdString();
    values.sender_password = ui_->passwordEdit->text().toStdString();
    values.domain_authentication = ui_->enableNetworkAuthCheck->isChecked();
    values.domain_name = ui_->domainNameEdit->text().toStdString();
    values.domain_security_group = ui_->groupNameEdit->text().toStdString();
    return values;
}

void CredentialsPage::UpdateEnabled() {
    const bool on = ui_->enableNetworkAuthCheck->isChecked();
    ui_->domainNameEdit->setEnabled(on);
    ui_->groupNameEdit->setEnabled(on);
    ui_->testButton->setEnabled(on);
}

}  // namespace vorna::configurator

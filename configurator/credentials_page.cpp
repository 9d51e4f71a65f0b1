#include "configurator/credentials_page.hpp"

#include "configurator/ui_credentials_page.h"

namespace vorna::configurator {

CredentialsPage::CredentialsPage(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::CredentialsPage>()) {
    ui_->setupUi(this);
    for (QLineEdit* edit : {ui_->userNameEdit_1013, ui_->passwordEdit_1014,
                            ui_->domainNameEdit_1022, ui_->groupNameEdit_1023}) {
        connect(edit, &QLineEdit::textEdited, this, &CredentialsPage::Changed);
    }
    connect(ui_->enableNetworkAuthCheck_1021, &QCheckBox::toggled, this,
            &CredentialsPage::UpdateEnabled);
    connect(ui_->enableNetworkAuthCheck_1021, &QCheckBox::clicked, this, &CredentialsPage::Changed);
    connect(ui_->testButton_2, &QPushButton::clicked, this, &CredentialsPage::TestRequested);
    UpdateEnabled();
}

CredentialsPage::~CredentialsPage() = default;

void CredentialsPage::Load(const CredentialsValues& values) {
    ui_->userNameEdit_1013->setText(QString::fromStdString(values.sender_username));
    ui_->passwordEdit_1014->setText(QString::fromStdString(values.sender_password));
    ui_->domainNameEdit_1022->setText(QString::fromStdString(values.domain_name));
    ui_->groupNameEdit_1023->setText(QString::fromStdString(values.domain_security_group));
    ui_->enableNetworkAuthCheck_1021->setChecked(values.domain_authentication);
    UpdateEnabled();
}

CredentialsValues CredentialsPage::Store() const {
    CredentialsValues values;
    values.sender_username = ui_->userNameEdit_1013->text().toStdString();
    values.sender_password = ui_->passwordEdit_1014->text().toStdString();
    values.domain_authentication = ui_->enableNetworkAuthCheck_1021->isChecked();
    values.domain_name = ui_->domainNameEdit_1022->text().toStdString();
    values.domain_security_group = ui_->groupNameEdit_1023->text().toStdString();
    return values;
}

void CredentialsPage::UpdateEnabled() {
    const bool on = ui_->enableNetworkAuthCheck_1021->isChecked();
    ui_->domainNameEdit_1022->setEnabled(on);
    ui_->groupNameEdit_1023->setEnabled(on);
    ui_->testButton_2->setEnabled(on);
}

}  // namespace vorna::configurator

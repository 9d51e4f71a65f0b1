#include "configurator/smtp_page.hpp"

#include "configurator/ui_smtp_page.h"

namespace vorna::configurator {

SmtpPage::SmtpPage(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::SmtpPage>()) {
    ui_->setupUi(this);
    for (QLineEdit* edit :
         {ui_->smtpServerEdit_1058, ui_->fromAddressEdit_1059, ui_->subjectLineEdit_1062}) {
        connect(edit, &QLineEdit::textEdited, this, &SmtpPage::Changed);
    }
    connect(ui_->testButton_2, &QPushButton::clicked, this, &SmtpPage::TestRequested);
}

SmtpPage::~SmtpPage() = default;

void SmtpPage::Load(const SmtpSettings& smtp) {
    ui_->smtpServerEdit_1058->setText(QString::fromStdString(smtp.server_address));
    ui_->fromAddressEdit_1059->setText(QString::fromStdString(smtp.from_address));
    ui_->subjectLineEdit_1062->setText(QString::fromStdString(smtp.subject_line));
}

SmtpValues SmtpPage::Store() const {
    return {ui_->smtpServerEdit_1058->text().toStdString(),
            ui_->fromAddressEdit_1059->text().toStdString(),
            ui_->subjectLineEdit_1062->text().toStdString()};
}

}  // namespace vorna::configurator

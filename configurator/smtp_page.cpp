/*
 * SMTP page: Load copies the three stored SMTP fields into line edits, and Store returns them as
 * SmtpValues. User edits are forwarded as Changed, and the Test button as TestRequested.
 */
#include "configurator/smtp_page.hpp"

#include "configurator/ui_smtp_page.h"

namespace vorna::configurator {

SmtpPage::SmtpPage(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::SmtpPage>()) {
    ui_->setupUi(this);
    // Only user edits reach Changed; the setText calls in Load do not, so loading leaves the page
    // unchanged.
    for (QLineEdit* edit : {ui_->smtpServerEdit, ui_->fromAddressEdit, ui_->subjectLineEdit}) {
        connect(edit, &QLineEdit::textEdited, this, &SmtpPage::Changed);
    }
    connect(ui_->testButton, &QPushButton::clicked, this, &SmtpPage::TestRequested);
}

SmtpPage::~SmtpPage() = default;

void SmtpPage::Load(const SmtpSettings& smtp) {
    ui_->smtpServerEdit->setText(QString::fromStdString(smtp.server_address));
    ui_->fromAddressEdit->setText(QString::fromStdString(smtp.from_address));
    ui_->subjectLineEdit->setText(QString::fromStdString(smtp.subject_line));
}

SmtpValues SmtpPage::Store() const {
    // Aggregate order must follow SmtpValues: server address, from address, subject line.
    return {ui_->smtpServerEdit->text().toStdString(), ui_->fromAddressEdit->text().toStdString(),
            ui_->subjectLineEdit->text().toStdString()};
}

}  // namespace vorna::configurator

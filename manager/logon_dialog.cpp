#include "manager/logon_dialog.hpp"

#include "client/connection/dispatch_block.hpp"
#include "manager/logon_logic.hpp"
#include "ui_logon_dialog.h"

namespace vorna::manager {

LogonDialog::LogonDialog(const std::string& server_name, int server_port,
                         bool show_connection_fields, platform::Notifier& notifier, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::LogonDialog>()), notifier_(notifier) {
    ui_->setupUi(this);
    status_bar_ = new ConsoleStatusBar(this);
    ui_->dialogLayout->addWidget(status_bar_);

    for (QWidget* field :
         {static_cast<QWidget*>(ui_->logOnToLabel_1508),
          static_cast<QWidget*>(ui_->serverEdit_1510), static_cast<QWidget*>(ui_->portLabel_1509),
          static_cast<QWidget*>(ui_->portEdit_1505)}) {
        field->setVisible(show_connection_fields);
    }
    ui_->serverEdit_1510->setText(QString::fromStdString(server_name));
    ui_->portEdit_1505->setText(QString::number(server_port));
    adjustSize();

    guard_.setSingleShot(true);
    guard_.setInterval(kLogonGuardMs);
    connect(&guard_, &QTimer::timeout, this,
            [this] { ShowAnswer(attempt_, client::kAuthNoAnswer); });
    connect(ui_->okButton_1, &QPushButton::clicked, this, &LogonDialog::OnOk);
    connect(ui_->cancelButton_2, &QPushButton::clicked, this, &LogonDialog::reject);
    // Leaving either field restarts the connection with what it holds, changed or not.
    connect(ui_->serverEdit_1510, &QLineEdit::editingFinished, this, &LogonDialog::OnTargetEdited);
    connect(ui_->portEdit_1505, &QLineEdit::editingFinished, this, &LogonDialog::OnTargetEdited);
}

LogonDialog::~LogonDialog() = default;

QString LogonDialog::UserName() const {
    return ui_->userNameEdit_1502->text();
}

void LogonDialog::SetBusy(bool busy) {
    ui_->okButton_1->setEnabled(!busy);
    ui_->cancelButton_2->setEnabled(!busy);
    ui_->userNameEdit_1502->setEnabled(!busy);
    ui_->passwordEdit_1503->setEnabled(!busy);
}

void LogonDialog::OnOk() {
    if (waiting_) {
        return;
    }
    waiting_ = true;
    ++attempt_;
    outcome_ = LogonOutcome::kPending;
    SetBusy(true);
    guard_.start();
    emit LogonRequested(ui_->userNameEdit_1502->text(), ui_->passwordEdit_1503->text(), attempt_);
}

void LogonDialog::ShowAnswer(int attempt, int result) {
    if (!waiting_ || attempt != attempt_) {
        return;
    }
    waiting_ = false;
    guard_.stop();
    if (result == client::kAuthApproved) {
        outcome_ = LogonOutcome::kApproved;
        accept();
        return;
    }
    SetBusy(false);
    if (result == client::kAuthDeclined) {
        outcome_ = LogonOutcome::kDeclined;
        notifier_.Show({std::string(kLogonCaption), std::string(kLogonDeclinedText),
                        platform::NoticeIcon::Error});
    } else {
        outcome_ = LogonOutcome::kNoAnswer;
        notifier_.Show({std::string(kLogonCaption), std::string(kLogonNoServerText),
                        platform::NoticeIcon::Error});
    }
}

void LogonDialog::OnTargetEdited() {
    const LogonTarget target = ReadOneTimeTarget(ui_->serverEdit_1510->text().toStdString(),
                                                 ui_->portEdit_1505->text().toStdString());
    emit TargetChanged(QString::fromStdString(target.server_name), target.port);
}

void LogonDialog::reject() {
    if (waiting_) {
        return;  // Cancel is disabled while a logon is out; Esc waits too
    }
    outcome_ = LogonOutcome::kCancelled;
    QDialog::reject();
}

}  // namespace vorna::manager

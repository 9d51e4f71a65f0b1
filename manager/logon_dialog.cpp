/*
 * Runs the logon dialog around a single outstanding attempt. OK raises the attempt number,
 * disables input, starts a guard timer and emits LogonRequested. ShowAnswer later either accepts
 * the dialog or re-enables input and shows an error, but only for the current attempt and only
 * while waiting. If the console never answers, the guard timer feeds a no-answer result for that
 * same attempt. reject refuses to close while waiting. Leaving the server or port field emits
 * TargetChanged with the cut-down values.
 */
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

    // The one-time connection fields and their labels are shown or hidden together. The values
    // below are filled in either way.
    for (QWidget* field :
         {static_cast<QWidget*>(ui_->logOnToLabel), static_cast<QWidget*>(ui_->serverEdit),
          static_cast<QWidget*>(ui_->portLabel), static_cast<QWidget*>(ui_->portEdit)}) {
        field->setVisible(show_connection_fields);
    }
    ui_->serverEdit->setText(QString::fromStdString(server_name));
    ui_->portEdit->setText(QString::number(server_port));
    // Fits the dialog to whatever fields are still visible.
    adjustSize();

    guard_.setSingleShot(true);
    guard_.setInterval(kLogonGuardMs);
    connect(&guard_, &QTimer::timeout, this,
            [this] { ShowAnswer(attempt_, client::kAuthNoAnswer); });
    connect(ui_->okButton, &QPushButton::clicked, this, &LogonDialog::OnOk);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &LogonDialog::reject);
    // Leaving either field restarts the connection with what it holds, changed or not.
    connect(ui_->serverEdit, &QLineEdit::editingFinished, this, &LogonDialog::OnTargetEdited);
    connect(ui_->portEdit, &QLineEdit::editingFinished, this, &LogonDialog::OnTargetEdited);
}

LogonDialog::~LogonDialog() = default;

QString LogonDialog::UserName() const {
    return ui_->userNameEdit->text();
}

void LogonDialog::SetBusy(bool busy) {
    ui_->okButton->setEnabled(!busy);
    ui_->cancelButton->setEnabled(!busy);
    ui_->userNameEdit->setEnabled(!busy);
    ui_->passwordEdit->setEnabled(!busy);
}

void LogonDialog::OnOk() {
    // A click that arrives while an answer is out does nothing, so at most one attempt is
    // outstanding.
    if (waiting_) {
        return;
    }
    waiting_ = true;
    // Each attempt gets a new number. If attempt 1 answers after the guard gave up and attempt 2
    // went out, ShowAnswer drops that answer.
    ++attempt_;
    outcome_ = LogonOutcome::kPending;
    SetBusy(true);
    guard_.start();
    emit LogonRequested(ui_->userNameEdit->text(), ui_->passwordEdit->text(), attempt_);
}

void LogonDialog::ShowAnswer(int attempt, int result) {
    // Drops answers that arrive once the dialog has stopped waiting (already answered or timed
    // out), and answers that carry an older attempt number.
    if (!waiting_ || attempt != attempt_) {
        return;
    }
    waiting_ = false;
    guard_.stop();
    if (result == client::kAuthApproved) {
        outcome_ = LogonOutcome::kApproved;
        // On approval the inputs stay disabled and the dialog closes as accepted.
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
    const LogonTarget target = ReadOneTimeTarget(ui_->serverEdit->text().toStdString(),
                                                 ui_->portEdit->text().toStdString());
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

// The logon dialog "Log On to VORNA" (1500): user name and password, the one-time server
// and port fields, and the status bar that shows the connection's progress. It asks the
// console to log on and shows the answer; it never waits itself.
#pragma once

#include <QDialog>
#include <QTimer>

#include <memory>
#include <string>

#include "manager/console_status_bar.hpp"
#include "platform/notice.hpp"

namespace Ui {
class LogonDialog;
}

namespace vorna::manager {

enum class LogonOutcome { kPending, kApproved, kDeclined, kNoAnswer, kCancelled };

class LogonDialog : public QDialog {
    Q_OBJECT

  public:
    LogonDialog(const std::string& server_name, int server_port, bool show_connection_fields,
                platform::Notifier& notifier, QWidget* parent = nullptr);
    ~LogonDialog() override;

    // The answer to attempt `attempt` (1 approved, 0 declined, -1 no answer); answers to
    // an attempt the dialog gave up on are ignored.
    void ShowAnswer(int attempt, int result);
    LogonOutcome Outcome() const { return outcome_; }
    ConsoleStatusBar* StatusBar() const { return status_bar_; }
    QString UserName() const;

  signals:
    void LogonRequested(const QString& user_name, const QString& password, int attempt);
    void TargetChanged(const QString& server_name, int port);

  public slots:
    void reject() override;

  private:
    void OnOk();
    void OnTargetEdited();
    void SetBusy(bool busy);

    std::unique_ptr<Ui::LogonDialog> ui_;
    platform::Notifier& notifier_;
    ConsoleStatusBar* status_bar_;
    QTimer guard_;
    int attempt_ = 0;
    bool waiting_ = false;
    LogonOutcome outcome_ = LogonOutcome::kPending;
};

}  // namespace vorna::manager

// The manager console as a whole: the connection, the logon dialog, then the sheet; where
// status texts and directory lists go; when the console ends.
#pragma once

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <memory>

#include "client/connection/client_settings.hpp"
#include "client/connection/server_connection.hpp"
#include "client/connection/trace_output.hpp"
#include "manager/alert_send_flow.hpp"
#include "manager/confirmer.hpp"
#include "manager/console_bridge.hpp"
#include "manager/console_connection.hpp"
#include "manager/delivery_report_window.hpp"
#include "manager/directory_tables.hpp"
#include "manager/logon_dialog.hpp"
#include "manager/main_sheet.hpp"
#include "manager/report_writer.hpp"
#include "platform/notice.hpp"

namespace vorna::manager {

struct ConsoleOptions {
    client::ClientSettings settings;
    bool ctrl_held = false;
    client::ConnectionOptions connection;
    // Where reports are saved, and how one is opened (empty: the desktop's default).
    std::filesystem::path report_folder = ReportFolder();
    ConsoleStatusBar::Opener report_opener;
    // The vendor's site for the update check.
    std::string update_site{kVendorWebAddress};
};

class ManagerConsole : public QObject {
    Q_OBJECT

  public:
    ManagerConsole(ConsoleOptions options, platform::Notifier& notifier, Confirmer& confirmer,
                   client::TraceOutput& trace, QObject* parent = nullptr);
    ~ManagerConsole() override;

    // Starts the connection and opens the logon dialog.
    void Start();

    LogonDialog* Logon() const { return logon_; }
    MainSheet* Sheet() const { return sheet_.get(); }
    // The live report of who has not seen the latest alert; opened from the sheet.
    DeliveryReportWindow* DeliveryReport() const { return delivery_report_; }
    void OpenDeliveryReport();
    ConsoleConnection& Connection() { return *connection_; }
    std::shared_ptr<const DirectoryTables> Tables() const { return tables_; }

  signals:
    // The console is done (Cancel at logon, the sheet closed): the process ends with this.
    void Ended(int exit_code);
    // Every status text as it is shown.
    void StatusShown(const QString& text);

  private:
    void OpenLogon();
    void OnLogonFinished(int result);
    void OnStatus(const QString& text);
    void OnDirectory(std::shared_ptr<const DirectoryTables> tables, bool refresh);
    void OnReportWritten(const QString& path);

    ConsoleOptions options_;
    platform::Notifier& notifier_;
    Confirmer& confirmer_;
    ConsoleBridge bridge_;
    std::unique_ptr<ConsoleConnection> connection_;
    AlertSendFlow flow_;
    std::shared_ptr<const DirectoryTables> tables_;
    QPointer<LogonDialog> logon_;
    std::unique_ptr<MainSheet> sheet_;
    QString report_path_;
    QPointer<DeliveryReportWindow> delivery_report_;
};

}  // namespace vorna::manager

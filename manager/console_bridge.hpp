// Carries what the connection's threads report onto the GUI thread: each call queues a
// signal with whole values on the thread the bridge lives on.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "manager/console_connection.hpp"
#include "manager/directory_tables.hpp"

namespace vorna::manager {

class ConsoleBridge : public QObject, public ConsoleEvents {
    Q_OBJECT

  public:
    using QObject::QObject;

    // Saves a report on the connection thread; the path written, or nullopt.
    using ReportWriter =
        std::function<std::optional<std::string>(const std::string& id, const std::string& text)>;
    // Set before the connection starts.
    void SetReportWriter(ReportWriter writer) { write_report_ = std::move(writer); }

    void OnStatus(std::string text) override;
    void OnDirectory(std::shared_ptr<const DirectoryTables> tables, bool refresh) override;
    void OnReport(std::string report_id, std::string details) override;
    void OnLogonAnswer(int attempt, int result) override;
    void OnRelogonDeclined() override;
    void OnDeliveryReport(protocol::ReportPart report) override;

  signals:
    void StatusArrived(const QString& text);
    void DirectoryArrived(std::shared_ptr<const DirectoryTables> tables, bool refresh);
    void ReportArrived(const QString& report_id, const QString& details);
    // The report is saved at this path.
    void ReportWritten(const QString& path);
    void LogonAnswered(int attempt, int result);
    void RelogonDeclined();
    void DeliveryReportArrived(std::shared_ptr<const protocol::ReportPart> report);

  private:
    ReportWriter write_report_;
};

}  // namespace vorna::manager

// The console's live report of who has not seen an alert: reached and not reached with
// the reason, asked of the server again every few seconds while the alert is active,
// and saved like the acknowledgement report.
#pragma once

#include <QDialog>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "manager/delivery_report.hpp"
#include "manager/request_sender.hpp"
#include "protocol/delivery_forms.hpp"

namespace Ui {
class DeliveryReportWindow;
}

namespace vorna::manager {

class DeliveryReportWindow : public QDialog {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds kRefreshPeriod{2000};

    DeliveryReportWindow(RequestSender& sender, std::filesystem::path report_folder,
                         QWidget* parent = nullptr);
    ~DeliveryReportWindow() override;

    // Asks for the report of `message_id` (empty: the latest alert) and keeps it fresh.
    void Follow(const std::string& message_id);
    // A whole report from the server.
    void ShowReport(const protocol::ReportPart& whole);

    const DeliveryReport& Report() const { return report_; }

  signals:
    // The report was saved at this path.
    void Saved(const QString& path);

  private:
    void Ask();
    void Save();

    std::unique_ptr<Ui::DeliveryReportWindow> ui_;
    RequestSender& sender_;
    std::filesystem::path report_folder_;
    std::string following_;
    DeliveryReport report_;
    QTimer refresh_;
};

}  // namespace vorna::manager

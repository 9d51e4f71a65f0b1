/*
 * Shows the server's delivery report for one alert in a dialog and keeps it current. Follow
 * records which alert to track, asks at once and starts the timer. Ask sends a report request
 * through the shared sender, and each timer tick repeats it while the dialog is visible.
 * ShowReport is fed a whole report from outside; it drops reports about other alerts, fills the
 * summary and the list, and stops the timer once the report is no longer active. Save writes the
 * last shown report's details to the report folder and emits the path.
 */
#include "manager/delivery_report_window.hpp"

#include <QBrush>
#include <QHeaderView>
#include <QTreeWidgetItem>

#include "manager/report_writer.hpp"
#include "ui_delivery_report_window.h"

namespace vorna::manager {

namespace {

// Converts with an explicit length, so a std::string holding zero bytes is carried whole instead
// of ending at the first one.
QString Text(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

DeliveryReportWindow::DeliveryReportWindow(RequestSender& sender,
                                           std::filesystem::path report_folder, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::DeliveryReportWindow>()),
      sender_(sender),
      report_folder_(std::move(report_folder)) {
    ui_->setupUi(this);
    setObjectName(QStringLiteral("deliveryReportWindow"));
    // Stays hidden until a shown report marks itself as an exercise.
    ui_->exerciseLabel->setVisible(false);
    ui_->reportList->header()->setStretchLastSection(true);
    // Only the first five columns get fixed widths; the last section stretches to fill what is
    // left.
    const int widths[] = {120, 100, 180, 150, 100};
    for (int column = 0; column < 5; ++column) {
        ui_->reportList->setColumnWidth(column, widths[column]);
    }
    connect(ui_->refreshButton, &QPushButton::clicked, this, &DeliveryReportWindow::Ask);
    connect(ui_->saveButton, &QPushButton::clicked, this, &DeliveryReportWindow::Save);
    connect(ui_->closeButton, &QPushButton::clicked, this, &QDialog::close);
    refresh_.setInterval(kRefreshPeriod);
    connect(&refresh_, &QTimer::timeout, this, [this] {
        // Ticks while the dialog is hidden send nothing, although the timer keeps running until a
        // report turns inactive.
        if (isVisible()) {
            Ask();
        }
    });
}

DeliveryReportWindow::~DeliveryReportWindow() = default;

void DeliveryReportWindow::Follow(const std::string& message_id) {
    following_ = message_id;
    Ask();
    refresh_.start();
}

void DeliveryReportWindow::Ask() {
    // An empty following_ asks for the latest alert; a failed build and a failed send show the
    // same no-connection text.
    const auto request = protocol::BuildReportRequest(following_);
    if (!request || !sender_.SendRequest(*request)) {
        ui_->summaryLabel->setText(tr("The report cannot be asked for: no connection."));
    }
}

void DeliveryReportWindow::ShowReport(const protocol::ReportPart& whole) {
    // Only the alert followed (the first answer names the latest one).
    if (!following_.empty() && whole.report_id != following_) {
        return;
    }
    if (whole.state == protocol::kReportUnknown) {
        ui_->summaryLabel->setText(
            tr("The server keeps no report of this alert (none sent yet since it started, or it "
               "is too old)."));
        return;
    }
    following_ = whole.report_id;
    report_ = ReadDeliveryReport(whole);
    ui_->exerciseLabel->setVisible(report_.exercise);
    ui_->summaryLabel->setText(Text(DeliverySummary(report_)));
    ui_->saveButton->setEnabled(true);
    QTreeWidget* list = ui_->reportList;
    // Repaints are held off while the list is cleared and refilled, so it redraws once.
    list->setUpdatesEnabled(false);
    list->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(report_.rows.size()));
    for (const DeliveryRow& row : report_.rows) {
        auto* item = new QTreeWidgetItem(QStringList{Text(row.computer_name), Text(row.state),
                                                     Text(row.reason), Text(row.since),
                                                     Text(row.user_name), Text(row.guid)});
        // Unreached rows show their second column, the state, in dark red.
        if (!row.reached) {
            item->setForeground(1, QBrush(QColor(176, 0, 0)));
        }
        items.append(item);
    }
    list->addTopLevelItems(items);
    list->setUpdatesEnabled(true);
    if (!report_.active) {
        refresh_.stop();  // it will not change any more
    }
}

void DeliveryReportWindow::Save() {
    // No report has been shown yet, so there is nothing to write.
    if (report_.message_id.empty()) {
        return;
    }
    const auto path =
        WriteReport(report_folder_, DeliveryReportFileId(report_.message_id), report_.details);
    if (!path) {
        ui_->savedLabel->setText(tr("The report could not be saved."));
        return;
    }
    const QString shown = QString::fromStdString(path->string());
    ui_->savedLabel->setText(tr("Saved to %1").arg(shown));
    emit Saved(shown);
}

}  // namespace vorna::manager

/*
 * Turns ConsoleEvents calls made on connection threads into Qt signals. Each method copies its
 * arguments into a lambda, converting text to QString, and queues it on the bridge's own thread,
 * so the signals are emitted there and in the order the calls came.
 */
#include "manager/console_bridge.hpp"

namespace vorna::manager {

void ConsoleBridge::OnDeliveryReport(protocol::ReportPart report) {
    // The signal is emitted on the calling thread, not through invokeMethod, so where the slots
    // run depends on how they were connected. The report is wrapped in a shared_ptr to const, so
    // every receiver sees the same copy.
    emit DeliveryReportArrived(std::make_shared<const protocol::ReportPart>(std::move(report)));
}

void ConsoleBridge::OnStatus(std::string text) {
    QMetaObject::invokeMethod(
        this, [this, text = QString::fromStdString(text)] { emit StatusArrived(text); },
        Qt::QueuedConnection);
}

void ConsoleBridge::OnDirectory(std::shared_ptr<const DirectoryTables> tables, bool refresh) {
    QMetaObject::invokeMethod(
        this,
        [this, tables = std::move(tables), refresh] { emit DirectoryArrived(tables, refresh); },
        Qt::QueuedConnection);
}

void ConsoleBridge::OnReport(std::string report_id, std::string details) {
    // The writer runs on the calling thread before anything is queued. ReportWritten is queued
    // ahead of ReportArrived, so it arrives first.
    if (write_report_) {
        if (auto path = write_report_(report_id, details)) {
            QMetaObject::invokeMethod(
                this, [this, path = QString::fromStdString(*path)] { emit ReportWritten(path); },
                Qt::QueuedConnection);
        }
    }
    QMetaObject::invokeMethod(
        this,
        [this, id = QString::fromStdString(report_id), text = QString::fromStdString(details)] {
            emit ReportArrived(id, text);
        },
        Qt::QueuedConnection);
}

void ConsoleBridge::OnLogonAnswer(int attempt, int result) {
    QMetaObject::invokeMethod(
        this, [this, attempt, result] { emit LogonAnswered(attempt, result); },
        Qt::QueuedConnection);
}

void ConsoleBridge::OnRelogonDeclined() {
    QMetaObject::invokeMethod(
        this, [this] { emit RelogonDeclined(); }, Qt::QueuedConnection);
}

}  // namespace vorna::manager

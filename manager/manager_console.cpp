/*
 * Ties the console together: it owns the connection, the bridge through which the connection
 * reports back, the alert send flow and the latest directory tables. Start launches the connection
 * and opens the logon dialog. An accepted logon creates the main sheet once; any other result ends
 * the console. Status texts, directory lists, logon answers, written reports and delivery reports
 * arrive as bridge signals. Each is routed to whichever of the logon dialog, the sheet and the
 * delivery report window exists at the time. A declined re-logon reopens the logon dialog unless
 * one is already open.
 */
#include "manager/manager_console.hpp"

#include <QApplication>

#include "manager/alert_send_flow.hpp"
#include "manager/console_pictures.hpp"
#include "manager/logon_logic.hpp"
#include "manager/report_writer.hpp"

#include <QPushButton>

namespace vorna::manager {

ManagerConsole::ManagerConsole(ConsoleOptions options, platform::Notifier& notifier,
                               Confirmer& confirmer, client::TraceOutput& trace, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      notifier_(notifier),
      confirmer_(confirmer),
      connection_(std::make_unique<ConsoleConnection>(options_.settings, bridge_, notifier, trace,
                                                      options_.connection)),
      flow_(confirmer, *connection_, notifier),
      tables_(std::make_shared<const DirectoryTables>()) {
    QApplication::setWindowIcon(ConsoleIcon());  // every window and message box of the console
    bridge_.SetReportWriter(
        [folder = options_.report_folder](const std::string& id, const std::string& details) {
            const auto path = WriteReport(folder, id, details);
            // The path is handed back as a plain string, or nullopt when the id is refused or the
            // write fails.
            return path ? std::optional<std::string>(path->string()) : std::nullopt;
        });
    connect(&bridge_, &ConsoleBridge::ReportWritten, this, &ManagerConsole::OnReportWritten);
    connect(&bridge_, &ConsoleBridge::StatusArrived, this, &ManagerConsole::OnStatus);
    connect(&bridge_, &ConsoleBridge::DirectoryArrived, this, &ManagerConsole::OnDirectory);
    connect(&bridge_, &ConsoleBridge::LogonAnswered, this, [this](int attempt, int result) {
        // Answers that arrive after the dialog is gone are dropped.
        if (logon_) {
            logon_->ShowAnswer(attempt, result);
        }
    });
    // OpenLogon returns early while a logon dialog is open, so repeated refusals open only one.
    connect(&bridge_, &ConsoleBridge::RelogonDeclined, this, &ManagerConsole::OpenLogon);
    connect(&bridge_, &ConsoleBridge::DeliveryReportArrived, this,
            [this](std::shared_ptr<const protocol::ReportPart> report) {
                if (delivery_report_) {
                    delivery_report_->ShowReport(*report);
                }
            });
}

ManagerConsole::~ManagerConsole() {
    // Its threads report into the bridge: they end first.
    connection_.reset();
    // The dialog was created without a parent, so nothing else deletes it. Deleting through a
    // cleared QPointer deletes null, which does nothing.
    delete logon_.data();
}

void ManagerConsole::Start() {
    connection_->Start();
    OpenLogon();
}

void ManagerConsole::OpenLogon() {
    if (logon_) {
        return;
    }
    const auto& settings = connection_->Settings();
    logon_ =
        new LogonDialog(settings.server_name, settings.server_port,
                        ShowConnectionFields(options_.ctrl_held, settings.server_name), notifier_);
    connect(logon_, &LogonDialog::LogonRequested, this,
            [this](const QString& user, const QString& password, int attempt) {
                connection_->RequestLogon(user.toStdString(), password.toStdString(), attempt);
            });
    connect(logon_, &LogonDialog::TargetChanged, this, [this](const QString& server, int port) {
        connection_->Retarget(server.toStdString(), port);
    });
    connect(logon_, &QDialog::finished, this, &ManagerConsole::OnLogonFinished);
    // open() shows the dialog modal and returns, so Start returns while the user types.
    logon_->open();
}

void ManagerConsole::OnLogonFinished(int result) {
    // Any close other than acceptance, such as Cancel or Esc, ends the console with code 0.
    if (result != QDialog::Accepted) {
        emit Ended(0);
        return;
    }
    // deleteLater is used because this slot runs from the dialog's own finished signal. clear()
    // nulls the pointer at once, so status texts and logon answers stop going to the dialog.
    logon_->deleteLater();
    logon_.clear();
    // The sheet is built once. An acceptance after a declined re-logon keeps the existing sheet.
    if (!sheet_) {
        sheet_ = std::make_unique<MainSheet>(flow_, *connection_, notifier_, confirmer_, tables_,
                                             options_.update_site);
        sheet_->StatusBar()->SetOpener(options_.report_opener);
        // A report written before the sheet existed can still be reached from its status bar.
        sheet_->StatusBar()->SetReportPath(report_path_);
        connect(sheet_->StatusBar(), &ConsoleStatusBar::ReportNotOpened, this,
                [this](const QString& path) {
                    notifier_.Show({std::string(kManagerCaption),
                                    ReportNotOpenedText(path.toStdString()),
                                    platform::NoticeIcon::Warning});
                });
        connect(sheet_.get(), &MainSheet::Closed, this, [this] { emit Ended(0); });
        // The button is a child of the sheet, so it lives and dies with it.
        auto* report_button = new QPushButton(tr("Who has not seen it..."), sheet_.get());
        report_button->setObjectName(QStringLiteral("deliveryReportButton"));
        sheet_->StatusBar()->addPermanentWidget(report_button);
        connect(report_button, &QPushButton::clicked, this, &ManagerConsole::OpenDeliveryReport);
        sheet_->show();
    }
}

void ManagerConsole::OpenDeliveryReport() {
    // One window is created on first use. After it closes, WA_DeleteOnClose deletes it and the
    // QPointer clears, so the next request makes a new one.
    if (!delivery_report_) {
        delivery_report_ =
            new DeliveryReportWindow(*connection_, options_.report_folder, sheet_.get());
        // The window is top-level even though its parent is the sheet.
        delivery_report_->setWindowFlag(Qt::Window);
        delivery_report_->setAttribute(Qt::WA_DeleteOnClose);
    }
    delivery_report_->Follow({});
    delivery_report_->show();
    delivery_report_->raise();
}

void ManagerConsole::OnStatus(const QString& text) {
    // While the logon dialog exists, it gets each status text, as does the sheet if there is one.
    if (logon_) {
        logon_->StatusBar()->SetStatusText(text);
        // Whom the password will go to: the key the connection verified, shown when the
        // user points at the status bar.
        const std::string key = connection_->ServerFingerprint();
        // An empty key leaves no tooltip.
        logon_->StatusBar()->setToolTip(key.empty() ? QString()
                                                    : QStringLiteral("Verified server key: ") +
                                                          QString::fromStdString(key));
    }
    if (sheet_) {
        sheet_->SetStatusText(text);
    }
    emit StatusShown(text);
}

// The refresh flag is unused here: every list replaces the stored tables and reaches the sheet.
void ManagerConsole::OnDirectory(std::shared_ptr<const DirectoryTables> tables, bool) {
    // The tables are kept even before the sheet exists, so the sheet starts with the latest lists.
    tables_ = std::move(tables);
    if (sheet_) {
        sheet_->RefreshAllPages(tables_);
    }
}

void ManagerConsole::OnReportWritten(const QString& path) {
    report_path_ = path;
    if (sheet_) {
        sheet_->StatusBar()->SetReportPath(path);
    }
    // The ready text goes through OnStatus, so it reaches the dialog, the sheet and StatusShown
    // like any other status.
    OnStatus(QString::fromUtf8(kReportReadyStatus.data(), kReportReadyStatus.size()));
}

}  // namespace vorna::manager

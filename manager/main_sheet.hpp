// The property sheet "Tarvel Emergency Alert Messaging System": the eight pages in their
// order, no OK, Cancel or Apply, the status bar at the bottom. Closing it ends the
// console.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTabWidget>
#include <QWidget>

#include <memory>
#include <string>

#include "common/update_check.hpp"
#include "manager/alert_send_flow.hpp"
#include "manager/confirmer.hpp"
#include "manager/console_status_bar.hpp"
#include "manager/directory_page_logic.hpp"
#include "manager/directory_tables.hpp"
#include "manager/request_sender.hpp"
#include "platform/notice.hpp"

namespace vorna::manager {

class BroadcastPage;
class BalloonPage;
class SilentTestPage;
class AlertZonesPage;
class SubnetZonesPage;
class CannedMessagesPage;
class ClientManagementPage;
class AboutPage;

// Page titles in sheet order.
inline constexpr const char* kPageTitles[] = {
    "Broadcast Message", "Balloon Message", "Silent Testing",    "Alert Zones",
    "Subnet Zones",      "Canned Messages", "Client Management", "About"};

class MainSheet : public QWidget {
    Q_OBJECT

  public:
    MainSheet(AlertSendFlow& flow, RequestSender& sender, platform::Notifier& notifier,
              Confirmer& confirmer, std::shared_ptr<const DirectoryTables> tables,
              const std::string& update_site = std::string(kVendorWebAddress),
              QWidget* parent = nullptr);
    ~MainSheet() override;

    void SetStatusText(const QString& text);
    // New directory lists for every page that shows one.
    void RefreshAllPages(std::shared_ptr<const DirectoryTables> tables);

    ConsoleStatusBar* StatusBar() const { return status_bar_; }
    // The menu's commands: the modal "About" (104), the broadcast form on its own (147).
    void OpenAbout();
    void OpenBroadcastForm();
    QDialog* AboutDialogShown() const { return about_dialog_; }
    QDialog* BroadcastForm() const { return broadcast_form_; }
    QTabWidget* Pages() const { return pages_; }

  signals:
    void Closed();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void OnPageShown(int index);

    AlertSendFlow& flow_;
    platform::Notifier& notifier_;
    Confirmer& confirmer_;
    std::string update_site_;
    std::shared_ptr<const DirectoryTables> tables_;
    QPointer<QDialog> about_dialog_;
    QPointer<QDialog> broadcast_form_;
    BroadcastPage* form_page_ = nullptr;
    QTabWidget* pages_;
    ConsoleStatusBar* status_bar_;
    BroadcastPage* broadcast_;
    BalloonPage* balloon_;
    SilentTestPage* silent_test_;
    SortDirection sort_;  // shared by the zone lists and the client list
    AlertZonesPage* zones_;
    SubnetZonesPage* subnets_;
    CannedMessagesPage* canned_;
    ClientManagementPage* clients_;
    AboutPage* about_;
};

}  // namespace vorna::manager

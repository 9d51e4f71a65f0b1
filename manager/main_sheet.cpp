/*
 * Builds the console's main window: a menu, a tab widget with the eight pages in kPageTitles
 * order, and a status bar. The alert pages share the send flow. The directory pages share the
 * request sender, notifier and confirmer, and the zone and client pages are given the same sort_.
 * RefreshAllPages keeps the latest tables, so a broadcast form opened later starts from them. The
 * About dialog and the detached broadcast form are single instances held by QPointer, which turns
 * null once they close and are deleted.
 */
#include "manager/main_sheet.hpp"

#include <QCloseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "manager/about_dialog.hpp"
#include "manager/about_page.hpp"
#include "manager/alert_zones_page.hpp"
#include "manager/balloon_page.hpp"
#include "manager/broadcast_page.hpp"
#include "manager/canned_messages_page.hpp"
#include "manager/client_management_page.hpp"
#include "manager/console_menu.hpp"
#include "manager/console_pictures.hpp"
#include "manager/silent_test_page.hpp"
#include "manager/subnet_zones_page.hpp"

namespace vorna::manager {

MainSheet::MainSheet(AlertSendFlow& flow, RequestSender& sender, platform::Notifier& notifier,
                     Confirmer& confirmer, std::shared_ptr<const DirectoryTables> tables,
                     const std::string& update_site, QWidget* parent)
    : QWidget(parent),
      flow_(flow),
      notifier_(notifier),
      confirmer_(confirmer),
      update_site_(update_site) {
    setObjectName("mainSheet");
    setWindowTitle(kSheetCaption);
    setWindowIcon(ConsoleIcon());
    auto* layout = new QVBoxLayout(this);
    // The three callbacks open About, close the sheet and open the broadcast form.
    layout->setMenuBar(MakeConsoleMenu(
        this, {[this] { OpenAbout(); }, [this] { close(); }, [this] { OpenBroadcastForm(); }}));
    layout->setContentsMargins(6, 6, 6, 0);
    pages_ = new QTabWidget(this);
    pages_->setObjectName("propertySheet");
    layout->addWidget(pages_);
    status_bar_ = new ConsoleStatusBar(this);
    layout->addWidget(status_bar_);

    broadcast_ = new BroadcastPage(flow, pages_);
    balloon_ = new BalloonPage(flow, pages_);
    silent_test_ = new SilentTestPage(flow, pages_);
    // Tab indexes follow insertion order, and both OnPageShown and kPageTitles rely on that order.
    pages_->addTab(broadcast_, kPageTitles[0]);
    pages_->addTab(balloon_, kPageTitles[1]);
    pages_->addTab(silent_test_, kPageTitles[2]);
    zones_ = new AlertZonesPage(sender, notifier, confirmer, sort_, pages_);
    subnets_ = new SubnetZonesPage(sender, notifier, confirmer, pages_);
    canned_ = new CannedMessagesPage(sender, notifier, confirmer, pages_);
    clients_ = new ClientManagementPage(sender, notifier, confirmer, sort_, pages_);
    about_ = new AboutPage(confirmer, notifier, update_site, pages_);
    pages_->addTab(zones_, kPageTitles[3]);
    pages_->addTab(subnets_, kPageTitles[4]);
    pages_->addTab(canned_, kPageTitles[5]);
    pages_->addTab(clients_, kPageTitles[6]);
    pages_->addTab(about_, kPageTitles[7]);
    // Every page is filled before the first tab is activated, so Activate works on loaded lists.
    RefreshAllPages(std::move(tables));
    pages_->setCurrentIndex(0);
    // This call is needed because setCurrentIndex(0) on a widget already at index 0 emits no
    // currentChanged, and the connection below is only made afterwards anyway.
    broadcast_->Activate();
    connect(pages_, &QTabWidget::currentChanged, this, &MainSheet::OnPageShown);
    // As large as the pages want, within the screen (an 800x600 one too).
    QSize size(940, 720);
    // screen() can be null before the widget is placed; the full 940x720 is then used. On an
    // 800x600 screen with a 40-pixel taskbar, the size becomes 800x560.
    if (const QScreen* shown_on = screen()) {
        size = size.boundedTo(shown_on->availableGeometry().size());
    }
    resize(size);
}

MainSheet::~MainSheet() = default;

void MainSheet::SetStatusText(const QString& text) {
    status_bar_->SetStatusText(text);
}

void MainSheet::OpenAbout() {
    // Only one About dialog exists at a time: a second request raises the existing one.
    if (about_dialog_) {
        about_dialog_->raise();
        return;
    }
    auto* dialog = new AboutDialog(confirmer_, notifier_, update_site_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    about_dialog_ = dialog;
    // open() shows the dialog window-modal and returns at once.
    dialog->open();
}

void MainSheet::OpenBroadcastForm() {
    if (broadcast_form_) {
        broadcast_form_->raise();
        return;
    }
    auto* form = new QDialog(this);
    form->setObjectName("broadcastForm");
    form->setWindowTitle(kPageTitles[0]);
    form->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(form);
    // This is a second BroadcastPage, separate from the sheet's tab. It is filled from the stored
    // tables because it may open long after they arrived.
    form_page_ = new BroadcastPage(flow_, form);
    layout->addWidget(form_page_);
    form_page_->Refresh(tables_);
    form_page_->Activate();
    broadcast_form_ = form;
    form->show();
}

void MainSheet::RefreshAllPages(std::shared_ptr<const DirectoryTables> tables) {
    // The tables are stored first, so a broadcast form opened later starts from them.
    tables_ = tables;
    // form_page_ is a child of the form and dies with it, so it is only touched while the QPointer
    // still holds the form.
    if (broadcast_form_) {
        form_page_->Refresh(tables);
    }
    broadcast_->Refresh(tables);
    balloon_->Refresh(tables);
    silent_test_->Refresh(tables);
    zones_->Refresh(tables);
    subnets_->Refresh(tables);
    canned_->Refresh(tables);
    // The last use can move the pointer, since tables_ keeps its own copy.
    clients_->Refresh(std::move(tables));
}

void MainSheet::OnPageShown(int index) {
    // Only pages that have an Activate step are notified. Index 4 is Subnet Zones, following
    // kPageTitles.
    if (index == 0) {
        broadcast_->Activate();
    } else if (index == 1) {
        balloon_->Activate();
    } else if (index == 4) {
        subnets_->Activate();
    }
}

void MainSheet::closeEvent(QCloseEvent* event) {
    // The close is always accepted; what happens next is up to whoever handles Closed.
    event->accept();
    emit Closed();
}

}  // namespace vorna::manager

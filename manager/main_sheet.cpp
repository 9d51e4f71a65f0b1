#include "manager/main_sheet.hpp"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "manager/balloon_page.hpp"
#include "manager/broadcast_page.hpp"
#include "manager/silent_test_page.hpp"

namespace vorna::manager {

namespace {

// The pages of the directory's part of the console come with their own work; until then
// they are empty pages with their titles.
constexpr const char* kLaterPageNames[] = {"alertZonesPage_145", "subnetZonesPage_1505",
                                           "cannedMessagesPage_166", "clientManagementPage_168",
                                           "aboutPage_103"};

}  // namespace

MainSheet::MainSheet(AlertSendFlow& flow, std::shared_ptr<const DirectoryTables> tables,
                     QWidget* parent)
    : QWidget(parent) {
    setObjectName("mainSheet");
    setWindowTitle(kSheetCaption);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 0);
    pages_ = new QTabWidget(this);
    pages_->setObjectName("propertySheet");
    layout->addWidget(pages_);
    status_bar_ = new ConsoleStatusBar(this);
    layout->addWidget(status_bar_);

    broadcast_ = new BroadcastPage(flow, pages_);
    balloon_ = new BalloonPage(flow, pages_);
    silent_test_ = new SilentTestPage(flow, pages_);
    pages_->addTab(broadcast_, kPageTitles[0]);
    pages_->addTab(balloon_, kPageTitles[1]);
    pages_->addTab(silent_test_, kPageTitles[2]);
    for (int i = 0; i < 5; ++i) {
        auto* page = new QWidget(pages_);
        page->setObjectName(kLaterPageNames[i]);
        pages_->addTab(page, kPageTitles[3 + i]);
    }
    RefreshAllPages(std::move(tables));
    pages_->setCurrentIndex(0);
    broadcast_->Activate();
    connect(pages_, &QTabWidget::currentChanged, this, &MainSheet::OnPageShown);
    resize(940, 720);
}

MainSheet::~MainSheet() = default;

void MainSheet::SetStatusText(const QString& text) {
    status_bar_->SetStatusText(text);
}

void MainSheet::RefreshAllPages(std::shared_ptr<const DirectoryTables> tables) {
    broadcast_->Refresh(tables);
    balloon_->Refresh(tables);
    silent_test_->Refresh(std::move(tables));
}

void MainSheet::OnPageShown(int index) {
    if (index == 0) {
        broadcast_->Activate();
    } else if (index == 1) {
        balloon_->Activate();
    }
}

void MainSheet::closeEvent(QCloseEvent* event) {
    event->accept();
    emit Closed();
}

}  // namespace vorna::manager

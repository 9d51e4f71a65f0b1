#include "manager/silent_test_page.hpp"

#include "manager/alert_page_lists.hpp"
#include "ui_silent_test_page.h"

namespace vorna::manager {

SilentTestPage::SilentTestPage(AlertSendFlow& flow, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::SilentTestPage>()), flow_(flow) {
    ui_->setupUi(this);
    setObjectName("silentTestingPage_158");
    SetUpZoneList(ui_->zoneList_1072);
    connect(ui_->broadcastCheck_1028, &QCheckBox::toggled, this,
            [this](bool checked) { ui_->zoneList_1072->setEnabled(!checked); });
    connect(ui_->sendButton_1018, &QPushButton::clicked, this, [this] { flow_.Send(Form()); });
}

SilentTestPage::~SilentTestPage() = default;

void SilentTestPage::Refresh(std::shared_ptr<const DirectoryTables> tables) {
    FillZoneList(ui_->zoneList_1072, *tables, true);
}

AlertForm SilentTestPage::Form() const {
    AlertForm form;
    form.kind = AlertPageKind::kSilentTest;
    form.broadcast_all = ui_->broadcastCheck_1028->isChecked();
    form.selected = SelectedDestinations(ui_->zoneList_1072);
    return form;
}

}  // namespace vorna::manager

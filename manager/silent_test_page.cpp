/*
 * Runs the Silent Testing tab: a zone list filled from the directory tables, and a
 * broadcast-to-all check that disables that list. Send packs the check and the selected
 * destinations into an AlertForm of kind kSilentTest and hands it to the shared AlertSendFlow.
 */
#include "manager/silent_test_page.hpp"

#include "manager/alert_page_lists.hpp"
#include "ui_silent_test_page.h"

namespace vorna::manager {

SilentTestPage::SilentTestPage(AlertSendFlow& flow, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::SilentTestPage>()), flow_(flow) {
    ui_->setupUi(this);
    setObjectName("silentTestingPage");
    SetUpZoneList(ui_->zoneList);
    connect(ui_->broadcastCheck, &QCheckBox::toggled, this,
            [this](bool checked) { ui_->zoneList->setEnabled(!checked); });
    connect(ui_->sendButton, &QPushButton::clicked, this, [this] { flow_.Send(Form()); });
}

SilentTestPage::~SilentTestPage() = default;

void SilentTestPage::Refresh(std::shared_ptr<const DirectoryTables> tables) {
    FillZoneList(ui_->zoneList, *tables, true);
}

AlertForm SilentTestPage::Form() const {
    AlertForm form;
    form.kind = AlertPageKind::kSilentTest;
    form.broadcast_all = ui_->broadcastCheck->isChecked();
    // Selections are collected even when the broadcast check has disabled the list, so both travel
    // in the form.
    form.selected = SelectedDestinations(ui_->zoneList);
    return form;
}

}  // namespace vorna::manager

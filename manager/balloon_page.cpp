/*
 * Builds the balloon alert page: it fills the canned-message and zone lists from the newest
 * directory tables, lets a chosen canned name copy its text into the message field, and on Send
 * packs the widgets into an AlertForm for the shared AlertSendFlow. Refresh swaps in new tables
 * and rebuilds both lists, while Activate rebuilds only the canned names.
 */
#include "manager/balloon_page.hpp"

#include "manager/alert_page_lists.hpp"
#include "ui_balloon_page.h"

namespace vorna::manager {

BalloonPage::BalloonPage(AlertSendFlow& flow, QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::BalloonPage>()),
      flow_(flow),
      tables_(std::make_shared<const DirectoryTables>()) {
    ui_->setupUi(this);
    setObjectName("balloonPage");
    SetUpZoneList(ui_->zoneList);
    ui_->messageEdit->setFont(MessageFont());
    SetUpTimerField(ui_->timerEdit);
    // No canned name shows as chosen at first, so the message field and the combo agree.
    ui_->cannedCombo->setCurrentIndex(-1);

    connect(ui_->cannedCombo, &QComboBox::textActivated, this, [this](const QString& name) {
        if (const CannedRecord* canned = FindCanned(*tables_, name)) {
            ui_->messageEdit->setPlainText(QString::fromStdString(canned->text));
        }
    });
    connect(ui_->resetButton, &QPushButton::clicked, this, [this] {
        ui_->cannedCombo->setCurrentIndex(-1);
        ui_->messageEdit->clear();
    });
    // Checking the box locks the field and writes 120 into it, so the form carries that value.
    // Unchecking keeps whatever the field last held.
    connect(ui_->defaultTimerCheck, &QCheckBox::toggled, this, [this](bool checked) {
        ui_->timerEdit->setEnabled(!checked);
        if (checked) {
            ui_->timerEdit->setText(QStringLiteral("120"));
        }
    });
    connect(ui_->broadcastCheck, &QCheckBox::toggled, this,
            [this](bool checked) { ui_->zoneList->setEnabled(!checked); });
    connect(ui_->sendButton, &QPushButton::clicked, this, [this] { flow_.Send(Form()); });
}

BalloonPage::~BalloonPage() = default;

void BalloonPage::Refresh(std::shared_ptr<const DirectoryTables> tables) {
    tables_ = std::move(tables);
    FillCannedList(ui_->cannedCombo, *tables_);
    // The third argument differs from the false that BroadcastPage::Activate passes; its meaning
    // lives in FillZoneList.
    FillZoneList(ui_->zoneList, *tables_, true);
}

void BalloonPage::Activate() {
    FillCannedList(ui_->cannedCombo, *tables_);
}

// Every field is read whatever the check boxes say: timer_text is filled even with the default
// timer on, and selected even when broadcast_all is set.
AlertForm BalloonPage::Form() const {
    AlertForm form;
    form.kind = AlertPageKind::kBalloon;
    form.message = ui_->messageEdit->toPlainText().toStdString();
    form.balloon_title = ui_->titleEdit->text().toStdString();
    form.use_default_timer = ui_->defaultTimerCheck->isChecked();
    form.timer_text = ui_->timerEdit->text().toStdString();
    form.broadcast_all = ui_->broadcastCheck->isChecked();
    form.selected = SelectedDestinations(ui_->zoneList);
    form.not_to_self = ui_->notSelfCheck->isChecked();
    return form;
}

}  // namespace vorna::manager

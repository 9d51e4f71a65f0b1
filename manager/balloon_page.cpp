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
    setObjectName("balloonPage_156");
    SetUpZoneList(ui_->zoneList_1072);
    ui_->messageEdit_1000->setFont(MessageFont());
    SetUpTimerField(ui_->timerEdit_1026);
    ui_->cannedCombo_1041->setCurrentIndex(-1);

    connect(ui_->cannedCombo_1041, &QComboBox::textActivated, this, [this](const QString& name) {
        if (const CannedRecord* canned = FindCanned(*tables_, name)) {
            ui_->messageEdit_1000->setPlainText(QString::fromStdString(canned->text));
        }
    });
    connect(ui_->resetButton_1062, &QPushButton::clicked, this, [this] {
        ui_->cannedCombo_1041->setCurrentIndex(-1);
        ui_->messageEdit_1000->clear();
    });
    connect(ui_->defaultTimerCheck_1027, &QCheckBox::toggled, this, [this](bool checked) {
        ui_->timerEdit_1026->setEnabled(!checked);
        if (checked) {
            ui_->timerEdit_1026->setText(QStringLiteral("120"));
        }
    });
    connect(ui_->broadcastCheck_1028, &QCheckBox::toggled, this,
            [this](bool checked) { ui_->zoneList_1072->setEnabled(!checked); });
    connect(ui_->sendButton_1018, &QPushButton::clicked, this, [this] { flow_.Send(Form()); });
}

BalloonPage::~BalloonPage() = default;

void BalloonPage::Refresh(std::shared_ptr<const DirectoryTables> tables) {
    tables_ = std::move(tables);
    FillCannedList(ui_->cannedCombo_1041, *tables_);
    FillZoneList(ui_->zoneList_1072, *tables_, true);
}

void BalloonPage::Activate() {
    FillCannedList(ui_->cannedCombo_1041, *tables_);
}

AlertForm BalloonPage::Form() const {
    AlertForm form;
    form.kind = AlertPageKind::kBalloon;
    form.message = ui_->messageEdit_1000->toPlainText().toStdString();
    form.balloon_title = ui_->titleEdit_1034->text().toStdString();
    form.use_default_timer = ui_->defaultTimerCheck_1027->isChecked();
    form.timer_text = ui_->timerEdit_1026->text().toStdString();
    form.broadcast_all = ui_->broadcastCheck_1028->isChecked();
    form.selected = SelectedDestinations(ui_->zoneList_1072);
    form.not_to_self = ui_->notSelfCheck_1074->isChecked();
    return form;
}

}  // namespace vorna::manager

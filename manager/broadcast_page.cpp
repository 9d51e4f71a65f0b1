#include "manager/broadcast_page.hpp"

#include <QFont>
#include <QLabel>

#include "manager/alert_levels.hpp"
#include "manager/alert_page_lists.hpp"
#include "manager/level_pictures.hpp"
#include "ui_broadcast_page.h"

namespace vorna::manager {

namespace {

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

}  // namespace

BroadcastPage::BroadcastPage(AlertSendFlow& flow, QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::BroadcastPage>()),
      flow_(flow),
      tables_(std::make_shared<const DirectoryTables>()) {
    ui_->setupUi(this);
    setObjectName("broadcastPage_102");

    ui_->messageEdit_1000->setFont(MessageFont());
    SetUpTimerField(ui_->timerEdit_1026);

    const auto levels = AlertLevels();
    for (std::size_t i = 0; i < kOfferedLevelCount; ++i) {
        ui_->levelCombo_1043->addItem(Text(levels[i].name));
    }
    for (const auto& sound : AlertSounds()) {
        ui_->soundCombo_1044->addItem(Text(sound.name));
    }
    AddLevelPictures(ui_->levelPictures);
    SetUpZoneList(ui_->zoneList_1072);
    OnLevelChosen(QStringLiteral("Red"));
    ui_->cannedCombo_1041->setCurrentIndex(-1);

    connect(ui_->levelCombo_1043, &QComboBox::textActivated, this, &BroadcastPage::OnLevelChosen);
    connect(ui_->cannedCombo_1041, &QComboBox::textActivated, this, &BroadcastPage::OnCannedChosen);
    connect(ui_->resetButton_1062, &QPushButton::clicked, this, [this] {
        ui_->cannedCombo_1041->setCurrentIndex(-1);
        ui_->messageEdit_1000->clear();
    });
    connect(ui_->messageEdit_1000, &QPlainTextEdit::textChanged, this, [this] {
        if (!filling_message_) {
            ui_->cannedCombo_1041->setCurrentIndex(-1);
        }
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
    connect(ui_->clearButton_1034, &QPushButton::clicked, this,
            [this] { flow_.ClearAlerts(Form()); });
}

BroadcastPage::~BroadcastPage() = default;

void BroadcastPage::ShowPicture(int picture_id) {
    for (auto* picture : ui_->levelPictures->findChildren<QLabel*>()) {
        picture->setVisible(picture->objectName() ==
                            QStringLiteral("levelPicture_%1").arg(picture_id));
    }
}

void BroadcastPage::OnLevelChosen(const QString& name) {
    const AlertLevelEntry* level = FindLevel(name.toStdString());
    if (level == nullptr) {
        return;
    }
    ui_->levelCombo_1043->setCurrentText(name);
    ShowPicture(level->picture_id);
    ui_->soundCombo_1044->setCurrentIndex(level->sound_index);
}

void BroadcastPage::OnCannedChosen(const QString& name) {
    if (const CannedRecord* canned = FindCanned(*tables_, name)) {
        filling_message_ = true;
        ui_->messageEdit_1000->setPlainText(QString::fromStdString(canned->text));
        filling_message_ = false;
    }
}

void BroadcastPage::Refresh(std::shared_ptr<const DirectoryTables> tables) {
    tables_ = std::move(tables);
    FillCannedList(ui_->cannedCombo_1041, *tables_);
    FillZoneList(ui_->zoneList_1072, *tables_, true);
}

void BroadcastPage::Activate() {
    FillCannedList(ui_->cannedCombo_1041, *tables_);
    FillZoneList(ui_->zoneList_1072, *tables_, false);
}

AlertForm BroadcastPage::Form() const {
    AlertForm form;
    form.kind = AlertPageKind::kBroadcast;
    form.message = ui_->messageEdit_1000->toPlainText().toStdString();
    form.level_name = ui_->levelCombo_1043->currentText().toStdString();
    form.sound_name = ui_->soundCombo_1044->currentText().toStdString();
    form.use_default_timer = ui_->defaultTimerCheck_1027->isChecked();
    form.timer_text = ui_->timerEdit_1026->text().toStdString();
    form.broadcast_all = ui_->broadcastCheck_1028->isChecked();
    form.selected = SelectedDestinations(ui_->zoneList_1072);
    form.not_to_self = ui_->notSelfCheck_1074->isChecked();
    form.email = ui_->emailCheck_1030->isChecked();
    form.allow_dismiss = ui_->allowDismissCheck_1032->isChecked();
    form.exercise = ui_->exerciseCheck->isChecked();
    return form;
}

}  // namespace vorna::manager

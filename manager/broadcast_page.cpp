/*
 * Builds the broadcast alert page. The level combo offers the first kOfferedLevelCount alert
 * levels and the sound combo every alert sound; choosing a level shows that level's picture and
 * selects its sound. A canned name copies its text into the message, and typing by hand clears the
 * canned choice again. Send and Clear each hand the same AlertForm to the shared AlertSendFlow.
 */
#include "manager/broadcast_page.hpp"

#include <QFont>
#include <QLabel>

#include "manager/alert_levels.hpp"
#include "manager/alert_page_lists.hpp"
#include "manager/level_pictures.hpp"
#include "ui_broadcast_page.h"

namespace vorna::manager {

namespace {

// Uses the explicit length because a string_view need not end in a null byte.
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
    setObjectName("broadcastPage");

    ui_->messageEdit->setFont(MessageFont());
    SetUpTimerField(ui_->timerEdit);

    const auto levels = AlertLevels();
    // Only the first kOfferedLevelCount entries of AlertLevels() go into the combo, in table
    // order.
    for (std::size_t i = 0; i < kOfferedLevelCount; ++i) {
        ui_->levelCombo->addItem(Text(levels[i].name));
    }
    for (const auto& sound : AlertSounds()) {
        ui_->soundCombo->addItem(Text(sound.name));
    }
    // The pictures and both combos are filled before the first OnLevelChosen call, because that
    // call picks a picture label and a sound index. If FindLevel does not know "Red", the page
    // starts with nothing chosen.
    AddLevelPictures(ui_->levelPictures);
    SetUpZoneList(ui_->zoneList);
    OnLevelChosen(QStringLiteral("Red"));
    ui_->cannedCombo->setCurrentIndex(-1);

    connect(ui_->levelCombo, &QComboBox::textActivated, this, &BroadcastPage::OnLevelChosen);
    connect(ui_->cannedCombo, &QComboBox::textActivated, this, &BroadcastPage::OnCannedChosen);
    connect(ui_->resetButton, &QPushButton::clicked, this, [this] {
        ui_->cannedCombo->setCurrentIndex(-1);
        ui_->messageEdit->clear();
    });
    // Any change to the text drops the canned choice. OnCannedChosen raises filling_message_
    // around its own setPlainText, so the name that was just chosen stays shown.
    connect(ui_->messageEdit, &QPlainTextEdit::textChanged, this, [this] {
        if (!filling_message_) {
            ui_->cannedCombo->setCurrentIndex(-1);
        }
    });
    connect(ui_->defaultTimerCheck, &QCheckBox::toggled, this, [this](bool checked) {
        ui_->timerEdit->setEnabled(!checked);
        if (checked) {
            ui_->timerEdit->setText(QStringLiteral("120"));
        }
    });
    connect(ui_->broadcastCheck, &QCheckBox::toggled, this,
            [this](bool checked) { ui_->zoneList->setEnabled(!checked); });
    connect(ui_->sendButton, &QPushButton::clicked, this, [this] { flow_.Send(Form()); });
    // Clear sends the same form as Send, so the zone and broadcast choices apply to it as well.
    connect(ui_->clearButton, &QPushButton::clicked, this, [this] { flow_.ClearAlerts(Form()); });
}

BroadcastPage::~BroadcastPage() = default;

void BroadcastPage::ShowPicture(int picture_id) {
    // Exactly one label stays visible, the one named after the id; for example, id 3 keeps
    // "levelPicture_3". An id with no label hides them all.
    for (auto* picture : ui_->levelPictures->findChildren<QLabel*>()) {
        picture->setVisible(picture->objectName() ==
                            QStringLiteral("levelPicture_%1").arg(picture_id));
    }
}

void BroadcastPage::OnLevelChosen(const QString& name) {
    const AlertLevelEntry* level = FindLevel(name.toStdString());
    // An unknown name leaves the combo, the picture and the sound as they were.
    if (level == nullptr) {
        return;
    }
    ui_->levelCombo->setCurrentText(name);
    ShowPicture(level->picture_id);
    // The level's sound_index is used as a combo row, so picking a level replaces any sound chosen
    // by hand.
    ui_->soundCombo->setCurrentIndex(level->sound_index);
}

void BroadcastPage::OnCannedChosen(const QString& name) {
    if (const CannedRecord* canned = FindCanned(*tables_, name)) {
        filling_message_ = true;
        ui_->messageEdit->setPlainText(QString::fromStdString(canned->text));
        filling_message_ = false;
    }
}

void BroadcastPage::Refresh(std::shared_ptr<const DirectoryTables> tables) {
    tables_ = std::move(tables);
    FillCannedList(ui_->cannedCombo, *tables_);
    // Per the header, true keeps the zone selection while the list is rebuilt from the new tables.
    FillZoneList(ui_->zoneList, *tables_, true);
}

void BroadcastPage::Activate() {
    FillCannedList(ui_->cannedCombo, *tables_);
    // Passes false here, unlike Refresh, whenever the page is brought to the front.
    FillZoneList(ui_->zoneList, *tables_, false);
}

AlertForm BroadcastPage::Form() const {
    AlertForm form;
    form.kind = AlertPageKind::kBroadcast;
    form.message = ui_->messageEdit->toPlainText().toStdString();
    form.level_name = ui_->levelCombo->currentText().toStdString();
    form.sound_name = ui_->soundCombo->currentText().toStdString();
    form.use_default_timer = ui_->defaultTimerCheck->isChecked();
    form.timer_text = ui_->timerEdit->text().toStdString();
    form.broadcast_all = ui_->broadcastCheck->isChecked();
    form.selected = SelectedDestinations(ui_->zoneList);
    form.not_to_self = ui_->notSelfCheck->isChecked();
    form.email = ui_->emailCheck->isChecked();
    form.allow_dismiss = ui_->allowDismissCheck->isChecked();
    form.exercise = ui_->exerciseCheck->isChecked();
    return form;
}

}  // namespace vorna::manager

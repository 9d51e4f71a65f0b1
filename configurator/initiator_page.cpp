/*
 * Edits the initiator's settings. Load fills every control from InitiatorSettings while loading_
 * is set, so only the user's actions raise Changed; Store reads them back, turning combo indices
 * into levels and sounds through the shared index helpers. Picking a level also picks that level's
 * sound, and the banner shows the current level's words in its colours.
 */
#include "configurator/initiator_page.hpp"

#include <QRegularExpressionValidator>

#include <array>

#include "common/server_settings.hpp"
#include "configurator/ui_initiator_page.h"

namespace vorna::configurator {
namespace {

// One banner per alert level: its words, then its background and text colours as style sheet
// colour values.
struct Banner {
    const char* words;
    const char* background;
    const char* text;
};

// In the order of the level list: Red, Orange, Yellow, Green, Blue, Test.
constexpr std::array<Banner, 6> kBanners{{
    {"RED ALERT", "#d00000", "white"},
    {"ORANGE ALERT", "#ff8c00", "black"},
    {"YELLOW ALERT", "#ffd700", "black"},
    {"GREEN ALERT", "#008000", "white"},
    {"BLUE ALERT", "#0040c0", "white"},
    {"TEST ALERT", "#808080", "white"},
}};

// Accepts only ASCII digits and the empty string, so a field can be cleared but cannot hold signs
// or spaces. The validator is freed with its parent.
QValidator* Digits(QObject* parent) {
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), parent);
}

}  // namespace

InitiatorPage::InitiatorPage(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::InitiatorPage>()) {
    ui_->setupUi(this);
    ui_->autoDismissEdit->setValidator(Digits(ui_->autoDismissEdit));
    ui_->initiatorPortEdit->setValidator(Digits(ui_->initiatorPortEdit));
    for (QLineEdit* edit :
         {ui_->autoDismissEdit, ui_->initiatorUserEdit, ui_->initiatorPasswordEdit,
          ui_->initiatorServerEdit, ui_->initiatorPortEdit}) {
        connect(edit, &QLineEdit::textEdited, this, &InitiatorPage::Changed);
    }
    // Only the user's edits count: Load() fills the text without marking the page.
    connect(ui_->alertMessageEdit, &QPlainTextEdit::textChanged, this, [this] {
        // QPlainTextEdit offers no user-only edit signal, and textChanged also fires for
        // setPlainText in Load, hence the loading_ check.
        if (!loading_) {
            emit Changed();
        }
    });
    // activated is raised only by the user's choice, unlike currentIndexChanged.
    connect(ui_->buttonCombo, &QComboBox::activated, this, &InitiatorPage::Changed);
    connect(ui_->alertLevelCombo, &QComboBox::activated, this, &InitiatorPage::LevelChosen);
    // The banner follows every change of the level index, whether from the user or from Load.
    connect(ui_->alertLevelCombo, &QComboBox::currentIndexChanged, this,
            &InitiatorPage::ShowBanner);
    connect(ui_->alertSoundCombo, &QComboBox::activated, this, &InitiatorPage::Changed);
    // toggled enables or fills the time field whenever the box changes state, Load included;
    // Changed listens to clicked, which only the user raises.
    connect(ui_->useDefaultTimeCheck, &QCheckBox::toggled, this,
            &InitiatorPage::DefaultTimeToggled);
    connect(ui_->useDefaultTimeCheck, &QCheckBox::clicked, this, &InitiatorPage::Changed);
    connect(ui_->allowDismissCheck, &QCheckBox::clicked, this, &InitiatorPage::Changed);
    // The constructor loads the defaults, so the controls and banner are consistent before the
    // sheet loads the stored settings.
    Load(InitiatorSettings{});
}

InitiatorPage::~InitiatorPage() = default;

void InitiatorPage::Load(const InitiatorSettings& settings) {
    loading_ = true;
    // An unknown joy button gives index -1, no selection; Store then writes empty text for it.
    ui_->buttonCombo->setCurrentIndex(IndexOfJoyButton(settings.joy_button).value_or(-1));
    ui_->alertLevelCombo->setCurrentIndex(IndexOfAlertLevel(settings.alert_level));
    ui_->alertSoundCombo->setCurrentIndex(IndexOfAlertSound(settings.alert_sound));
    ui_->alertMessageEdit->setPlainText(QString::fromStdString(settings.alert_message));
    ui_->autoDismissEdit->setText(QString::fromStdString(settings.alert_time));
    // The default time box stays checked only while the time is the default one.
    ui_->useDefaultTimeCheck->setChecked(settings.alert_time == kDefaultInitiatorAlertTime);
    // The time field is enabled only when the box is unchecked.
    ui_->autoDismissEdit->setEnabled(!ui_->useDefaultTimeCheck->isChecked());
    ui_->allowDismissCheck->setChecked(settings.allow_client_dismiss);
    ui_->initiatorUserEdit->setText(QString::fromStdString(settings.username));
    ui_->initiatorPasswordEdit->setText(QString::fromStdString(settings.password));
    ui_->initiatorServerEdit->setText(QString::fromStdString(settings.server_name));
    ui_->initiatorPortEdit->setText(QString::fromStdString(settings.server_port));
    // Called directly because setCurrentIndex emits currentIndexChanged only when the index
    // actually changes.
    ShowBanner();
    loading_ = false;
}

InitiatorSettings InitiatorPage::Store() const {
    InitiatorSettings settings;
    settings.allow_client_dismiss = ui_->allowDismissCheck->isChecked();
    settings.joy_button = ui_->buttonCombo->currentText().toStdString();
    settings.alert_level = AlertLevelFromIndex(ui_->alertLevelCombo->currentIndex());
    settings.alert_sound = AlertSoundFromIndex(ui_->alertSoundCombo->currentIndex());
    // The message is cut to kSettingTextLength QString units; any text past that is not saved.
    settings.alert_message = ui_->alertMessageEdit->toPlainText()
                                 .left(static_cast<int>(kSettingTextLength))
                                 .toStdString();
    // The time is stored as typed; with the default box checked the field holds the default text
    // put there by DefaultTimeToggled.
    settings.alert_time = ui_->autoDismissEdit->text().toStdString();
    settings.username = ui_->initiatorUserEdit->text().toStdString();
    settings.password = ui_->initiatorPasswordEdit->text().toStdString();
    settings.server_name = ui_->initiatorServerEdit->text().toStdString();
    settings.server_port = ui_->initiatorPortEdit->text().toStdString();
    return settings;
}

// Choosing a level resets the sound to that level's sound, and one Changed covers both controls.
void InitiatorPage::LevelChosen(int index) {
    ui_->alertSoundCombo->setCurrentIndex(
        IndexOfAlertSound(SoundForLevel(AlertLevelFromIndex(index))));
    emit Changed();
}

void InitiatorPage::ShowBanner() {
    const int index = ui_->alertLevelCombo->currentIndex();
    // An index of -1 or one past the six banners clears the banner's text and style.
    if (index < 0 || index >= static_cast<int>(kBanners.size())) {
        ui_->levelBanner->clear();
        ui_->levelBanner->setStyleSheet({});
        return;
    }
    const Banner& banner = kBanners[static_cast<std::size_t>(index)];
    ui_->levelBanner->setText(QString::fromLatin1(banner.words));
    // Example: index 0 shows "RED ALERT" in bold white on #d00000.
    ui_->levelBanner->setStyleSheet(
        QStringLiteral("background-color: %1; color: %2; font-weight: bold;")
            .arg(QLatin1String(banner.background), QLatin1String(banner.text)));
}

void InitiatorPage::DefaultTimeToggled(bool use_default) {
    ui_->autoDismissEdit->setEnabled(!use_default);
    // Unchecking only enables the field and keeps its text; checking refills the default time.
    if (use_default) {
        ui_->autoDismissEdit->setText(QString::fromLatin1(kDefaultInitiatorAlertTime.data(),
                                                          kDefaultInitiatorAlertTime.size()));
    }
}

}  // namespace vorna::configurator

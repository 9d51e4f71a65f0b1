#include "configurator/initiator_page.hpp"

#include <QRegularExpressionValidator>

#include <array>

#include "common/server_settings.hpp"
#include "configurator/ui_initiator_page.h"

namespace vorna::configurator {
namespace {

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

QValidator* Digits(QObject* parent) {
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), parent);
}

}  // namespace

InitiatorPage::InitiatorPage(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::InitiatorPage>()) {
    ui_->setupUi(this);
    ui_->autoDismissEdit_1026->setValidator(Digits(ui_->autoDismissEdit_1026));
    ui_->initiatorPortEdit_1018->setValidator(Digits(ui_->initiatorPortEdit_1018));
    for (QLineEdit* edit :
         {ui_->autoDismissEdit_1026, ui_->initiatorUserEdit_1014, ui_->initiatorPasswordEdit_1015,
          ui_->initiatorServerEdit_1017, ui_->initiatorPortEdit_1018}) {
        connect(edit, &QLineEdit::textEdited, this, &InitiatorPage::Changed);
    }
    // Only the user's edits count: Load() fills the text without marking the page.
    connect(ui_->alertMessageEdit_1000, &QPlainTextEdit::textChanged, this, [this] {
        if (!loading_) {
            emit Changed();
        }
    });
    connect(ui_->buttonCombo_1006, &QComboBox::activated, this, &InitiatorPage::Changed);
    connect(ui_->alertLevelCombo_1043, &QComboBox::activated, this, &InitiatorPage::LevelChosen);
    connect(ui_->alertLevelCombo_1043, &QComboBox::currentIndexChanged, this,
            &InitiatorPage::ShowBanner);
    connect(ui_->alertSoundCombo_1044, &QComboBox::activated, this, &InitiatorPage::Changed);
    connect(ui_->useDefaultTimeCheck_1027, &QCheckBox::toggled, this,
            &InitiatorPage::DefaultTimeToggled);
    connect(ui_->useDefaultTimeCheck_1027, &QCheckBox::clicked, this, &InitiatorPage::Changed);
    connect(ui_->allowDismissCheck_1032, &QCheckBox::clicked, this, &InitiatorPage::Changed);
    Load(InitiatorSettings{});
}

InitiatorPage::~InitiatorPage() = default;

void InitiatorPage::Load(const InitiatorSettings& settings) {
    loading_ = true;
    ui_->buttonCombo_1006->setCurrentIndex(IndexOfJoyButton(settings.joy_button).value_or(-1));
    ui_->alertLevelCombo_1043->setCurrentIndex(IndexOfAlertLevel(settings.alert_level));
    ui_->alertSoundCombo_1044->setCurrentIndex(IndexOfAlertSound(settings.alert_sound));
    ui_->alertMessageEdit_1000->setPlainText(QString::fromStdString(settings.alert_message));
    ui_->autoDismissEdit_1026->setText(QString::fromStdString(settings.alert_time));
    // The default time box stays checked only while the time is the default one.
    ui_->useDefaultTimeCheck_1027->setChecked(settings.alert_time == kDefaultInitiatorAlertTime);
    ui_->autoDismissEdit_1026->setEnabled(!ui_->useDefaultTimeCheck_1027->isChecked());
    ui_->allowDismissCheck_1032->setChecked(settings.allow_client_dismiss);
    ui_->initiatorUserEdit_1014->setText(QString::fromStdString(settings.username));
    ui_->initiatorPasswordEdit_1015->setText(QString::fromStdString(settings.password));
    ui_->initiatorServerEdit_1017->setText(QString::fromStdString(settings.server_name));
    ui_->initiatorPortEdit_1018->setText(QString::fromStdString(settings.server_port));
    ShowBanner();
    loading_ = false;
}

InitiatorSettings InitiatorPage::Store() const {
    InitiatorSettings settings;
    settings.allow_client_dismiss = ui_->allowDismissCheck_1032->isChecked();
    settings.joy_button = ui_->buttonCombo_1006->currentText().toStdString();
    settings.alert_level = AlertLevelFromIndex(ui_->alertLevelCombo_1043->currentIndex());
    settings.alert_sound = AlertSoundFromIndex(ui_->alertSoundCombo_1044->currentIndex());
    settings.alert_message = ui_->alertMessageEdit_1000->toPlainText()
                                 .left(static_cast<int>(kSettingTextLength))
                                 .toStdString();
    settings.alert_time = ui_->autoDismissEdit_1026->text().toStdString();
    settings.username = ui_->initiatorUserEdit_1014->text().toStdString();
    settings.password = ui_->initiatorPasswordEdit_1015->text().toStdString();
    settings.server_name = ui_->initiatorServerEdit_1017->text().toStdString();
    settings.server_port = ui_->initiatorPortEdit_1018->text().toStdString();
    return settings;
}

void InitiatorPage::LevelChosen(int index) {
    ui_->alertSoundCombo_1044->setCurrentIndex(
        IndexOfAlertSound(SoundForLevel(AlertLevelFromIndex(index))));
    emit Changed();
}

void InitiatorPage::ShowBanner() {
    const int index = ui_->alertLevelCombo_1043->currentIndex();
    if (index < 0 || index >= static_cast<int>(kBanners.size())) {
        ui_->levelBanner->clear();
        ui_->levelBanner->setStyleSheet({});
        return;
    }
    const Banner& banner = kBanners[static_cast<std::size_t>(index)];
    ui_->levelBanner->setText(QString::fromLatin1(banner.words));
    ui_->levelBanner->setStyleSheet(
        QStringLiteral("background-color: %1; color: %2; font-weight: bold;")
            .arg(QLatin1String(banner.background), QLatin1String(banner.text)));
}

void InitiatorPage::DefaultTimeToggled(bool use_default) {
    ui_->autoDismissEdit_1026->setEnabled(!use_default);
    if (use_default) {
        ui_->autoDismissEdit_1026->setText(QString::fromLatin1(kDefaultInitiatorAlertTime.data(),
                                                               kDefaultInitiatorAlertTime.size()));
    }
}

}  // namespace vorna::configurator

#include "configurator/text_file_page.hpp"

#include <QFileDialog>

#include "configurator/ui_text_file_page.h"

namespace vorna::configurator {

TextFilePage::TextFilePage(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TextFilePage>()) {
    ui_->setupUi(this);
    for (QLineEdit* edit : {ui_->storagePathEdit_1027, ui_->storageDomainEdit_1032,
                            ui_->storageUsernameEdit_1028, ui_->storagePasswordEdit_1029}) {
        connect(edit, &QLineEdit::textEdited, this, &TextFilePage::Changed);
    }
    for (QCheckBox* box : {ui_->enableTextFileCheck_1030, ui_->credentialsRequiredCheck_1034}) {
        connect(box, &QCheckBox::toggled, this, &TextFilePage::UpdateEnabled);
        connect(box, &QCheckBox::clicked, this, &TextFilePage::Changed);
    }
    connect(ui_->browseButton_1031, &QPushButton::clicked, this, &TextFilePage::Browse);
    connect(ui_->testButton_2, &QPushButton::clicked, this, &TextFilePage::TestRequested);
    UpdateEnabled();
}

TextFilePage::~TextFilePage() = default;

void TextFilePage::Load(const TextFileSettings& text_file) {
    ui_->enableTextFileCheck_1030->setChecked(text_file.enable_text_file_output != 0);
    ui_->credentialsRequiredCheck_1034->setChecked(text_file.credentials_required != 0);
    ui_->storagePathEdit_1027->setText(QString::fromStdString(text_file.file_path));
    ui_->storageDomainEdit_1032->setText(QString::fromStdString(text_file.domain));
    ui_->storageUsernameEdit_1028->setText(QString::fromStdString(text_file.username));
    ui_->storagePasswordEdit_1029->setText(QString::fromStdString(text_file.password));
    UpdateEnabled();
}

TextFileValues TextFilePage::Store() const {
    TextFileValues values;
    values.enabled = ui_->enableTextFileCheck_1030->isChecked();
    values.credentials_required = ui_->credentialsRequiredCheck_1034->isChecked();
    values.file_path = ui_->storagePathEdit_1027->text().toStdString();
    values.domain = ui_->storageDomainEdit_1032->text().toStdString();
    values.username = ui_->storageUsernameEdit_1028->text().toStdString();
    values.password = ui_->storagePasswordEdit_1029->text().toStdString();
    return values;
}

void TextFilePage::UpdateEnabled() {
    const bool output = ui_->enableTextFileCheck_1030->isChecked();
    const bool account = output && ui_->credentialsRequiredCheck_1034->isChecked();
    const std::initializer_list<QWidget*> controls = {
        ui_->storagePathEdit_1027, ui_->browseButton_1031, ui_->credentialsRequiredCheck_1034,
        ui_->testButton_2};
    for (QWidget* control : controls) {
        control->setEnabled(output);
    }
    for (QLineEdit* edit : {ui_->storageDomainEdit_1032, ui_->storageUsernameEdit_1028,
                            ui_->storagePasswordEdit_1029}) {
        edit->setEnabled(account);
    }
}

void TextFilePage::Browse() {
    auto* dialog = new QFileDialog(this, tr(kFolderDialogTitle), ui_->storagePathEdit_1027->text());
    dialog->setObjectName(QStringLiteral("folderDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& folder) {
        ui_->storagePathEdit_1027->setText(QDir::toNativeSeparators(folder));
        emit Changed();
    });
    dialog->open();
}

}  // namespace vorna::configurator

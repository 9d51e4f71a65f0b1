/*
 * Edits the text-file output settings: Load copies stored settings into the controls, Store reads
 * the controls back as TextFileValues, and user edits, clicks and a chosen folder raise Changed.
 * UpdateEnabled keeps the dependent controls enabled only while the boxes they depend on are
 * ticked, and the test button only raises TestRequested for the owner to handle.
 */
#include "configurator/text_file_page.hpp"

#include <QFileDialog>

#include "configurator/ui_text_file_page.h"

namespace vorna::configurator {

TextFilePage::TextFilePage(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TextFilePage>()) {
    ui_->setupUi(this);
    // textEdited fires only on typing, not on setText, so filling the edits in Load raises no
    // Changed.
    for (QLineEdit* edit : {ui_->storagePathEdit, ui_->storageDomainEdit, ui_->storageUsernameEdit,
                            ui_->storagePasswordEdit}) {
        connect(edit, &QLineEdit::textEdited, this, &TextFilePage::Changed);
    }
    // toggled fires on every state change, setChecked included, so the enabled state follows Load
    // as well; clicked fires only for the user, so only the user raises Changed.
    for (QCheckBox* box : {ui_->enableTextFileCheck, ui_->credentialsRequiredCheck}) {
        connect(box, &QCheckBox::toggled, this, &TextFilePage::UpdateEnabled);
        connect(box, &QCheckBox::clicked, this, &TextFilePage::Changed);
    }
    connect(ui_->browseButton, &QPushButton::clicked, this, &TextFilePage::Browse);
    connect(ui_->testButton, &QPushButton::clicked, this, &TextFilePage::TestRequested);
    // Sets the starting state before any Load: both boxes unticked, so every dependent control is
    // disabled.
    UpdateEnabled();
}

TextFilePage::~TextFilePage() = default;

void TextFilePage::Load(const TextFileSettings& text_file) {
    // Any nonzero stored value counts as ticked.
    ui_->enableTextFileCheck->setChecked(text_file.enable_text_file_output != 0);
    ui_->credentialsRequiredCheck->setChecked(text_file.credentials_required != 0);
    ui_->storagePathEdit->setText(QString::fromStdString(text_file.file_path));
    ui_->storageDomainEdit->setText(QString::fromStdString(text_file.domain));
    ui_->storageUsernameEdit->setText(QString::fromStdString(text_file.username));
    ui_->storagePasswordEdit->setText(QString::fromStdString(text_file.password));
    // toggled fires only when a box changes, so this call covers a Load that leaves both boxes as
    // they were.
    UpdateEnabled();
}

// Reads every control as shown, disabled ones included, so the account texts survive switching
// output off and on.
TextFileValues TextFilePage::Store() const {
    TextFileValues values;
    values.enabled = ui_->enableTextFileCheck->isChecked();
    values.credentials_required = ui_->credentialsRequiredCheck->isChecked();
    values.file_path = ui_->storagePathEdit->text().toStdString();
    values.domain = ui_->storageDomainEdit->text().toStdString();
    values.username = ui_->storageUsernameEdit->text().toStdString();
    values.password = ui_->storagePasswordEdit->text().toStdString();
    return values;
}

// The account edits need both boxes: output ticked and credentials unticked enables the path,
// browse, credentials box and test button but leaves domain, username and password disabled.
void TextFilePage::UpdateEnabled() {
    const bool output = ui_->enableTextFileCheck->isChecked();
    const bool account = output && ui_->credentialsRequiredCheck->isChecked();
    const std::initializer_list<QWidget*> controls = {
        ui_->storagePathEdit, ui_->browseButton, ui_->credentialsRequiredCheck, ui_->testButton};
    for (QWidget* control : controls) {
        control->setEnabled(output);
    }
    for (QLineEdit* edit :
         {ui_->storageDomainEdit, ui_->storageUsernameEdit, ui_->storagePasswordEdit}) {
        edit->setEnabled(account);
    }
}

void TextFilePage::Browse() {
    // The dialog starts in the folder currently typed in the path edit.
    auto* dialog = new QFileDialog(this, tr(kFolderDialogTitle), ui_->storagePathEdit->text());
    dialog->setObjectName(QStringLiteral("folderDialog"));
    // open() returns at once, so the dialog must delete itself when closed instead of being freed
    // here.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    // setText raises no textEdited, so the chosen folder emits Changed itself.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& folder) {
        ui_->storagePathEdit->setText(QDir::toNativeSeparators(folder));
        emit Changed();
    });
    dialog->open();
}

}  // namespace vorna::configurator

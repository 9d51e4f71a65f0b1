/*
 * Wraps the generated form for the database settings: Load fills the controls from
 * DatabaseSettings, Store reads them back into DatabaseValues, and user edits or picks raise
 * Changed. The connection combo is editable, so its text may be a stored value that is not in its
 * list.
 */
#include "configurator/database_page.hpp"

#include "configurator/ui_database_page.h"

namespace vorna::configurator {

DatabasePage::DatabasePage(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::DatabasePage>()) {
    ui_->setupUi(this);
    // The combo's editor is capped at kSettingTextLength characters, like the other setting texts.
    ui_->connectionCombo->lineEdit()->setMaxLength(kSettingTextLength);
    for (QLineEdit* edit :
         {ui_->dsnEdit, ui_->dbUsernameEdit, ui_->dbPasswordEdit, ui_->tableNameEdit}) {
        connect(edit, &QLineEdit::textEdited, this, &DatabasePage::Changed);
    }
    // Typing in the connection combo and picking one of its entries both count as changes.
    connect(ui_->connectionCombo->lineEdit(), &QLineEdit::textEdited, this, &DatabasePage::Changed);
    connect(ui_->connectionCombo, &QComboBox::activated, this, &DatabasePage::Changed);
    connect(ui_->serverTypeCombo, &QComboBox::activated, this, &DatabasePage::Changed);
    connect(ui_->testButton, &QPushButton::clicked, this, &DatabasePage::TestRequested);
}

DatabasePage::~DatabasePage() = default;

void DatabasePage::Load(const DatabaseSettings& database) {
    // Index 0 is selected first, and then the edit text is replaced by the stored name; Store
    // later reads that edit text back through currentText.
    ui_->connectionCombo->setCurrentIndex(0);
    ui_->connectionCombo->setEditText(QString::fromStdString(database.database_name));
    const QString type = QString::fromStdString(database.database_type);
    int index = ui_->serverTypeCombo->findText(type);
    // Example: a list of three types and a stored type not among them adds it as a fourth item at
    // index 3. An empty type that is not found leaves index -1, no selection, and Store then
    // writes empty text.
    if (index < 0 && !type.isEmpty()) {
        // A type the list does not offer stays as stored until the user picks another.
        ui_->serverTypeCombo->addItem(type);
        index = ui_->serverTypeCombo->count() - 1;
    }
    ui_->serverTypeCombo->setCurrentIndex(index);
    ui_->dsnEdit->setText(QString::fromStdString(database.dsn));
    ui_->dbUsernameEdit->setText(QString::fromStdString(database.username));
    ui_->dbPasswordEdit->setText(QString::fromStdString(database.password));
    ui_->tableNameEdit->setText(QString::fromStdString(database.table_name));
}

DatabaseValues DatabasePage::Store() const {
    DatabaseValues values;
    values.connection = ui_->connectionCombo->currentText().toStdString();
    values.database_type = ui_->serverTypeCombo->currentText().toStdString();
    values.dsn = ui_->dsnEdit->text().toStdString();
    values.username = ui_->dbUsernameEdit->text().toStdString();
    values.password = ui_->dbPasswordEdit->text().toStdString();
    values.table_name = ui_->tableNameEdit->text().toStdString();
    return values;
}

}  // namespace vorna::configurator

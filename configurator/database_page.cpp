#include "configurator/database_page.hpp"

#include "configurator/ui_database_page.h"

namespace vorna::configurator {

DatabasePage::DatabasePage(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::DatabasePage>()) {
    ui_->setupUi(this);
    ui_->connectionCombo_1020->lineEdit()->setMaxLength(kSettingTextLength);
    for (QLineEdit* edit : {ui_->dsnEdit_1022, ui_->dbUsernameEdit_1017, ui_->dbPasswordEdit_1019,
                            ui_->tableNameEdit_1021}) {
        connect(edit, &QLineEdit::textEdited, this, &DatabasePage::Changed);
    }
    connect(ui_->connectionCombo_1020->lineEdit(), &QLineEdit::textEdited, this,
            &DatabasePage::Changed);
    connect(ui_->connectionCombo_1020, &QComboBox::activated, this, &DatabasePage::Changed);
    connect(ui_->serverTypeCombo_1018, &QComboBox::activated, this, &DatabasePage::Changed);
    connect(ui_->testButton_2, &QPushButton::clicked, this, &DatabasePage::TestRequested);
}

DatabasePage::~DatabasePage() = default;

void DatabasePage::Load(const DatabaseSettings& database) {
    ui_->connectionCombo_1020->setCurrentIndex(0);
    ui_->connectionCombo_1020->setEditText(QString::fromStdString(database.database_name));
    const QString type = QString::fromStdString(database.database_type);
    int index = ui_->serverTypeCombo_1018->findText(type);
    if (index < 0 && !type.isEmpty()) {
        // A type the list does not offer stays as stored until the user picks another.
        ui_->serverTypeCombo_1018->addItem(type);
        index = ui_->serverTypeCombo_1018->count() - 1;
    }
    ui_->serverTypeCombo_1018->setCurrentIndex(index);
    ui_->dsnEdit_1022->setText(QString::fromStdString(database.dsn));
    ui_->dbUsernameEdit_1017->setText(QString::fromStdString(database.username));
    ui_->dbPasswordEdit_1019->setText(QString::fromStdString(database.password));
    ui_->tableNameEdit_1021->setText(QString::fromStdString(database.table_name));
}

DatabaseValues DatabasePage::Store() const {
    DatabaseValues values;
    values.connection = ui_->connectionCombo_1020->currentText().toStdString();
    values.database_type = ui_->serverTypeCombo_1018->currentText().toStdString();
    values.dsn = ui_->dsnEdit_1022->text().toStdString();
    values.username = ui_->dbUsernameEdit_1017->text().toStdString();
    values.password = ui_->dbPasswordEdit_1019->text().toStdString();
    values.table_name = ui_->tableNameEdit_1021->text().toStdString();
    return values;
}

}  // namespace vorna::configurator

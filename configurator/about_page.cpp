/*
 * Shows the version, the product page address and the settings store, and asks before checking for
 * updates. The check itself is left to whatever is connected to UpdateCheckRequested.
 */
#include "configurator/about_page.hpp"

#include <QMessageBox>

#include "common/product.hpp"
#include "common/update_check.hpp"
#include "configurator/ui_about_page.h"

namespace vorna::configurator {

AboutPage::AboutPage(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::AboutPage>()) {
    ui_->setupUi(this);
    ui_->versionLabel->setText(
        tr("Version: %1").arg(QString::fromLatin1(kClientVersion.data(), kClientVersion.size())));
    ui_->webAddressLabel->setText(
        QString::fromStdString(std::string(kVendorWebAddress) + std::string(kProductPagePath)));
    connect(ui_->checkUpdatesButton, &QPushButton::clicked, this, &AboutPage::AskForUpdateCheck);
}

AboutPage::~AboutPage() = default;

void AboutPage::ShowStore(const QString& path, bool read_only) {
    ui_->storeLabel->setText(read_only ? tr("Settings store: %1 (read only)").arg(path)
                                       : tr("Settings store: %1").arg(path));
}

void AboutPage::AskForUpdateCheck() {
    // The question's CR-LF line ends become plain newlines for the Qt box. open() shows the box
    // window-modal and returns at once, and WA_DeleteOnClose frees the box when it closes.
    auto* box = new QMessageBox(QMessageBox::Question, tr(kUpdateQuestionCaption),
                                QString::fromLatin1(kUpdateQuestion).replace("\r\n", "\n"),
                                QMessageBox::Ok | QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("updateQuestionBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this](int result) {
        // Only OK emits the signal; any other answer does nothing.
        if (result == QMessageBox::Ok) {
            emit UpdateCheckRequested();
        }
    });
    box->open();
}

}  // namespace vorna::configurator

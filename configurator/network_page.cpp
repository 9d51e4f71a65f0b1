/*
 * Network page: one line edit holds the server port. Load shows the stored text, and Store hands
 * back the typed text unchecked; CheckPort judges it at save time. User edits emit Changed.
 */
#include "configurator/network_page.hpp"

#include <QRegularExpressionValidator>

#include "configurator/ui_network_page.h"

namespace vorna::configurator {

NetworkPage::NetworkPage(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::NetworkPage>()) {
    ui_->setupUi(this);
    // Digits only; the range is checked when the page is saved.
    ui_->tcpPortEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]*")), ui_->tcpPortEdit));
    // textEdited fires only for the user's typing, not for setText, so Load does not mark the page
    // as changed.
    connect(ui_->tcpPortEdit, &QLineEdit::textEdited, this, &NetworkPage::Changed);
}

NetworkPage::~NetworkPage() = default;

void NetworkPage::Load(const std::string& server_port) {
    ui_->tcpPortEdit->setText(QString::fromStdString(server_port));
}

NetworkValues NetworkPage::Store() const {
    return {ui_->tcpPortEdit->text().toStdString()};
}

}  // namespace vorna::configurator

#include "manager/subnet_zones_page.hpp"

#include <QPointer>
#include <QRegularExpressionValidator>

#include "ui_subnet_zones_page.h"

namespace vorna::manager {

namespace {

void SetUpAddressField(QLineEdit* field) {
    field->setValidator(new QRegularExpressionValidator(
        QRegularExpression(R"(^[0-9]{0,3}(\.[0-9]{0,3}){0,3}$)"), field));
}

void SetOctets(QLineEdit* field, const std::string& text) {
    const auto octets = ParseIpv4(text);
    field->setText(octets ? QString::fromStdString(protocol::FormatIpv4(*octets)) : QString());
}

}  // namespace

SubnetZonesPage::SubnetZonesPage(RequestSender& sender, platform::Notifier& notifier,
                                 Confirmer& confirmer, QWidget* parent)
    : QWidget(parent),
      sender_(sender),
      notifier_(notifier),
      confirmer_(confirmer),
      ui_(std::make_unique<Ui::SubnetZonesPage>()),
      tables_(std::make_shared<const DirectoryTables>()) {
    ui_->setupUi(this);
    setObjectName("subnetZonesPage_1505");
    names_ = ui_->zoneCombo_1067;
    names_->lineEdit()->setMaxLength(static_cast<int>(protocol::kDirectoryNameWidth));
    add_ = ui_->addButton_1070;
    remove_ = ui_->removeButton_1071;
    description_ = ui_->descriptionEdit_1068;
    network_ = ui_->networkAddress_1065;
    netmask_ = ui_->netmaskAddress_1066;
    SetUpAddressField(network_);
    SetUpAddressField(netmask_);
    save_ = ui_->saveButton_128;
    cancel_ = ui_->cancelButton_2;

    connect(names_, &QComboBox::textActivated, this, [this](const QString& name) {
        ChooseSubnet(name);
        description_->setEnabled(true);
        add_->setEnabled(true);
        remove_->setEnabled(true);
    });
    for (QLineEdit* field : {names_->lineEdit(), description_, network_, netmask_}) {
        connect(field, &QLineEdit::textEdited, this, &SubnetZonesPage::StartEditing);
    }
    connect(add_, &QPushButton::clicked, this, [this] {
        ClearPage();
        names_->setFocus();
    });
    connect(remove_, &QPushButton::clicked, this, [this] {
        if (chosen_.isEmpty()) {
            return;
        }
        confirmer_.Ask(std::string(kRemoveSubnetCaption), std::string(kRemoveSubnetQuestion),
                       [self = QPointer<SubnetZonesPage>(this), name = chosen_](bool yes) {
                           if (yes && self) {
                               self->DeleteConfirmed(name);
                           }
                       });
    });
    connect(save_, &QPushButton::clicked, this, &SubnetZonesPage::Save);
    // Cancel ends the editing; the fields keep what was typed.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        save_->setEnabled(false);
        cancel_->setEnabled(false);
    });
    network_->setEnabled(false);
    netmask_->setEnabled(false);
    save_->setEnabled(false);
    cancel_->setEnabled(false);
    remove_->setEnabled(false);
}

void SubnetZonesPage::Refresh(std::shared_ptr<const DirectoryTables> tables) {
    tables_ = std::move(tables);
    const QString typed = names_->currentText();
    FillNames();
    names_->setEditText(typed);
}

void SubnetZonesPage::Activate() {
    Refresh(tables_);
}

void SubnetZonesPage::FillNames() {
    names_->clear();
    for (const auto& subnet : tables_->subnets) {
        names_->addItem(QString::fromStdString(subnet.name));
    }
    names_->setCurrentIndex(-1);
}

void SubnetZonesPage::ChooseSubnet(const QString& name) {
    chosen_ = name;
    network_->clear();
    netmask_->clear();
    if (const SubnetZoneRecord* subnet = FindSubnetZone(*tables_, name.toStdString())) {
        description_->setText(QString::fromStdString(subnet->description));
        SetOctets(network_, subnet->network);
        SetOctets(netmask_, subnet->netmask);
    }
    network_->setEnabled(true);
    netmask_->setEnabled(true);
}

void SubnetZonesPage::StartEditing() {
    for (QWidget* w : std::initializer_list<QWidget*>{save_, cancel_, network_, netmask_,
                                                      description_, add_, remove_}) {
        w->setEnabled(true);
    }
}

void SubnetZonesPage::ClearPage() {
    chosen_.clear();
    save_->setEnabled(false);
    cancel_->setEnabled(false);
    description_->clear();
    network_->clear();
    netmask_->clear();
    FillNames();
    names_->setEditText({});
    description_->setEnabled(false);
    remove_->setEnabled(false);
    add_->setEnabled(true);
}

void SubnetZonesPage::Save() {
    const auto network = ParseIpv4(network_->text().toStdString());
    const auto netmask = ParseIpv4(netmask_->text().toStdString());
    if (!network || !netmask) {
        Tell(kBadAddressText, kCommandRefusedCaption, platform::NoticeIcon::Error);
        return;
    }
    const auto command =
        protocol::BuildSubnetZoneUpdate(names_->currentText().toStdString(),
                                        description_->text().toStdString(), *network, *netmask);
    if (!SendDirectoryCommand(command, sender_, [this](std::string_view text) {
            Tell(text, kCommandRefusedCaption, platform::NoticeIcon::Error);
        })) {
        return;
    }
    save_->setEnabled(false);
    cancel_->setEnabled(false);
}

void SubnetZonesPage::DeleteConfirmed(const QString& name) {
    const auto command = protocol::BuildSubnetZoneDelete(name.toStdString());
    if (!SendDirectoryCommand(command, sender_, [this](std::string_view text) {
            Tell(text, kCommandRefusedCaption, platform::NoticeIcon::Error);
        })) {
        return;
    }
    ClearPage();
    names_->removeItem(names_->findText(name));
    names_->setEditText({});
}

void SubnetZonesPage::Tell(std::string_view text, std::string_view caption,
                           platform::NoticeIcon icon) {
    notifier_.Show({std::string(caption), std::string(text), icon});
}

SubnetZonesPage::~SubnetZonesPage() = default;

}  // namespace vorna::manager

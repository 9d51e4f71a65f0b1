/*
 * Edits subnet zones. A name combo lists the subnets from the latest tables, and choosing one
 * fills its description, network and netmask. editor_ tracks what is chosen or edited and decides
 * which buttons and fields are enabled; each choice, edit, save or clear updates it and then calls
 * ShowControls. Save and removal build a protocol command and send it through the RequestSender,
 * telling the user when that is refused. Removal asks the Confirmer first, and its answer may
 * arrive after the page is gone.
 */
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
    // Text that does not parse leaves the field empty. Text that does parse is rewritten by
    // FormatIpv4.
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
    setObjectName("subnetZonesPage");
    names_ = ui_->subnetCombo;
    // Names, and the description below, are capped at the protocol's directory name width.
    names_->lineEdit()->setMaxLength(static_cast<int>(protocol::kDirectoryNameWidth));
    add_ = ui_->subnetAddButton;
    remove_ = ui_->subnetRemoveButton;
    description_ = ui_->subnetDescriptionEdit;
    network_ = ui_->networkAddress;
    netmask_ = ui_->netmaskAddress;
    SetUpAddressField(network_);
    SetUpAddressField(netmask_);
    save_ = ui_->saveButton;
    cancel_ = ui_->cancelButton;

    description_->setMaxLength(static_cast<int>(protocol::kDirectoryNameWidth));

    connect(names_, &QComboBox::textActivated, this, &SubnetZonesPage::ChooseSubnet);
    // textEdited fires only for typing, so setText and setEditText from code never reach editor_
    // as edits.
    connect(names_->lineEdit(), &QLineEdit::textEdited, this, [this] {
        editor_.NameEdited();
        ShowControls();
    });
    for (QLineEdit* field : {description_, network_, netmask_}) {
        connect(field, &QLineEdit::textEdited, this, [this] {
            editor_.FieldEdited();
            ShowControls();
        });
    }
    connect(add_, &QPushButton::clicked, this, [this] {
        ClearPage();
        names_->setFocus();
    });
    connect(remove_, &QPushButton::clicked, this, [this] {
        const auto target = editor_.RemovalTarget();
        if (!target) {
            return;
        }
        confirmer_.AskWarning(std::string(kRemoveSubnetCaption),
                              RemovalQuestion(kRemoveSubnetQuestion, *target),
                              [self = QPointer<SubnetZonesPage>(this), name = *target](bool yes) {
                                  if (yes && self) {
                                      self->DeleteConfirmed(name);
                                  }
                              });
    });
    connect(save_, &QPushButton::clicked, this, &SubnetZonesPage::Save);
    connect(cancel_, &QPushButton::clicked, this, &SubnetZonesPage::ClearPage);
    ShowControls();
}

void SubnetZonesPage::Refresh(std::shared_ptr<const DirectoryTables> tables) {
    tables_ = std::move(tables);
    // The typed name is put back after the refill, which would otherwise clear the combo's text.
    const QString typed = names_->currentText();
    FillNames();
    names_->setEditText(typed);
}

void SubnetZonesPage::Activate() {
    // Rebuilds the list from the stored tables.
    Refresh(tables_);
}

void SubnetZonesPage::FillNames() {
    names_->clear();
    for (const auto& subnet : tables_->subnets) {
        names_->addItem(QString::fromStdString(subnet.name));
    }
    // No subnet is left chosen after a refill.
    names_->setCurrentIndex(-1);
}

void SubnetZonesPage::ChooseSubnet(const QString& name) {
    // The fields are cleared first, so a name no longer found in the tables leaves them empty.
    editor_.Choose(name.toStdString());
    description_->clear();
    network_->clear();
    netmask_->clear();
    if (const SubnetZoneRecord* subnet = FindSubnetZone(*tables_, name.toStdString())) {
        description_->setText(QString::fromStdString(subnet->description));
        SetOctets(network_, subnet->network);
        SetOctets(netmask_, subnet->netmask);
    }
    ShowControls();
}

void SubnetZonesPage::ShowControls() {
    const auto on = editor_.Enabled();
    add_->setEnabled(on.add);
    remove_->setEnabled(on.remove);
    save_->setEnabled(on.save);
    cancel_->setEnabled(on.cancel);
    // The three detail fields share one enabled state.
    for (QWidget* w : std::initializer_list<QWidget*>{description_, network_, netmask_}) {
        w->setEnabled(on.fields);
    }
}

// "+", Cancel and a removal: nothing chosen, every field empty.
void SubnetZonesPage::ClearPage() {
    editor_.Cancel();
    description_->clear();
    network_->clear();
    netmask_->clear();
    // The refill also drops any name the user typed into the combo.
    FillNames();
    names_->setEditText({});
    ShowControls();
}

void SubnetZonesPage::Save() {
    const auto network = ParseIpv4(network_->text().toStdString());
    const auto netmask = ParseIpv4(netmask_->text().toStdString());
    // Both addresses must parse, or nothing is sent.
    if (!network || !netmask) {
        Tell(kBadAddressText, kCommandRefusedCaption, platform::NoticeIcon::Error);
        return;
    }
    const auto command =
        protocol::BuildSubnetZoneUpdate(names_->currentText().toStdString(),
                                        description_->text().toStdString(), *network, *netmask);
    // On refusal the error is shown and editor_ stays as it was, so the user can try again.
    if (!SendDirectoryCommand(command, sender_, [this](std::string_view text) {
            Tell(text, kCommandRefusedCaption, platform::NoticeIcon::Error);
        })) {
        return;
    }
    // editor_ learns the saved name; the combo's list is not changed here.
    editor_.Saved(names_->currentText().toStdString());
    ShowControls();
}

void SubnetZonesPage::DeleteConfirmed(const std::string& name) {
    const auto command = protocol::BuildSubnetZoneDelete(name);
    if (!SendDirectoryCommand(command, sender_, [this](std::string_view text) {
            Tell(text, kCommandRefusedCaption, platform::NoticeIcon::Error);
        })) {
        return;
    }
    // ClearPage refills from tables_, which may still hold the removed subnet until new tables
    // arrive, so the name is also taken out by hand below.
    ClearPage();
    // findText gives -1 when the name is absent, and removeItem ignores -1.
    names_->removeItem(names_->findText(QString::fromStdString(name)));
    names_->setEditText({});
}

void SubnetZonesPage::Tell(std::string_view text, std::string_view caption,
                           platform::NoticeIcon icon) {
    notifier_.Show({std::string(caption), std::string(text), icon});
}

SubnetZonesPage::~SubnetZonesPage() = default;

}  // namespace vorna::manager

#include "manager/alert_zones_page.hpp"

#include <QLabel>
#include <QPointer>

#include "common/protocol_tags.hpp"
#include "common/split_string.hpp"
#include "manager/directory_list_view.hpp"
#include "ui_alert_zones_page.h"

namespace vorna::manager {

namespace {

constexpr int kFieldWidth = 255;

const std::vector<ListColumn> kColumns = {
    {"GUID", 0}, {"Friendly Name", 96}, {"Client Version", 80}};

void AddClient(QTreeWidget* list, const ClientListEntry& client) {
    AddRow(list, {QString::fromStdString(client.guid), QString::fromStdString(client.computer_name),
                  QString::fromStdString(client.client_version)});
}

}  // namespace

AlertZonesPage::AlertZonesPage(RequestSender& sender, platform::Notifier& notifier,
                               Confirmer& confirmer, SortDirection& sort, QWidget* parent)
    : QWidget(parent),
      sender_(sender),
      notifier_(notifier),
      confirmer_(confirmer),
      ui_(std::make_unique<Ui::AlertZonesPage>()),
      tables_(std::make_shared<const DirectoryTables>()) {
    ui_->setupUi(this);
    setObjectName("alertZonesPage_145");
    names_ = ui_->zoneCombo_1043;
    names_->lineEdit()->setMaxLength(kFieldWidth);
    add_ = ui_->addButton_1051;
    remove_ = ui_->removeButton_1052;
    description_ = ui_->descriptionEdit_1045;
    members_ = ui_->membersList_1046;
    others_ = ui_->nonMembersList_1047;
    SetUpListView(members_, kColumns);
    SetUpListView(others_, kColumns);
    SortOnHeaderClick(members_, sort);
    SortOnHeaderClick(others_, sort);
    assign_ = ui_->assignButton_1049;
    unassign_ = ui_->unassignButton_1048;
    save_ = ui_->saveButton_128;
    cancel_ = ui_->cancelButton_2;

    connect(names_, &QComboBox::textActivated, this, [this](const QString& name) {
        ChooseZone(name);
        SetEditorsEnabled(true);
        add_->setEnabled(true);
        remove_->setEnabled(true);
    });
    connect(names_->lineEdit(), &QLineEdit::textEdited, this, [this] {
        SetEditing(true);
        SetEditorsEnabled(true);
    });
    connect(add_, &QPushButton::clicked, this, [this] {
        EnterEmptyState();
        names_->setFocus();
    });
    connect(remove_, &QPushButton::clicked, this, &AlertZonesPage::Delete);
    connect(assign_, &QPushButton::clicked, this,
            [this] { MoveRows(others_, members_, kNothingToAssignText, kAssignCaption); });
    connect(unassign_, &QPushButton::clicked, this,
            [this] { MoveRows(members_, others_, kNothingToUnassignText, kUnassignCaption); });
    connect(save_, &QPushButton::clicked, this, &AlertZonesPage::Save);
    connect(cancel_, &QPushButton::clicked, this, &AlertZonesPage::Cancel);
    EnterEmptyState();
}

void AlertZonesPage::Refresh(std::shared_ptr<const DirectoryTables> tables) {
    tables_ = std::move(tables);
    // The names follow the server at once; what is being edited stays as it is.
    const QString typed = names_->currentText();
    FillNames();
    names_->setEditText(typed);
    if (chosen_.isEmpty() && !save_->isEnabled()) {
        FillOthers();  // nothing chosen: every client is offered
    }
}

void AlertZonesPage::FillOthers() {
    others_->clear();
    for (const auto& client : tables_->clients) {
        AddClient(others_, client);
    }
    others_->sortItems(0, Qt::AscendingOrder);
}

void AlertZonesPage::FillNames() {
    names_->clear();
    for (const auto& zone : tables_->zones) {
        names_->addItem(QString::fromStdString(zone.name));
    }
    names_->setCurrentIndex(-1);
}

void AlertZonesPage::EnterEmptyState() {
    chosen_.clear();
    SetEditing(false);
    members_->clear();
    description_->clear();
    FillNames();
    names_->setEditText({});
    FillOthers();
    SetEditorsEnabled(false);
    remove_->setEnabled(false);
    add_->setEnabled(true);
}

void AlertZonesPage::ChooseZone(const QString& name) {
    chosen_ = name;
    const ZoneRecord* zone = FindZone(*tables_, name.toStdString());
    description_->setText(zone != nullptr ? QString::fromStdString(zone->description) : QString());
    LoadLists();
}

// Members of the chosen zone on the left, every other client on the right; a member the
// client table lacks has no row.
void AlertZonesPage::LoadLists() {
    members_->clear();
    others_->clear();
    const ZoneRecord* zone = FindZone(*tables_, chosen_.toStdString());
    std::vector<std::string> guids;
    if (zone != nullptr) {
        guids = SplitString(zone->members, protocol::kListSeparator)
                    .value_or(std::vector<std::string>{});
    }
    for (const auto& client : tables_->clients) {
        const bool member = std::any_of(guids.begin(), guids.end(), [&](const std::string& g) {
            return QString::fromStdString(g).compare(QString::fromStdString(client.guid),
                                                     Qt::CaseInsensitive) == 0;
        });
        AddClient(member ? members_ : others_, client);
    }
    members_->sortItems(0, Qt::AscendingOrder);
    others_->sortItems(0, Qt::AscendingOrder);
}

void AlertZonesPage::SetEditorsEnabled(bool enabled) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{description_, members_, others_, assign_, unassign_}) {
        w->setEnabled(enabled);
    }
}

void AlertZonesPage::SetEditing(bool editing) {
    save_->setEnabled(editing);
    cancel_->setEnabled(editing);
}

void AlertZonesPage::MoveRows(QTreeWidget* from, QTreeWidget* to, std::string_view nothing_text,
                              std::string_view caption) {
    const auto rows = SelectedRows(from);
    if (rows.empty()) {
        Tell(nothing_text, caption, platform::NoticeIcon::Information);
        return;
    }
    for (QTreeWidgetItem* row : rows) {
        AddRow(to, {row->text(0).left(kFieldWidth), row->text(1).left(kFieldWidth),
                    row->text(2).left(kFieldWidth)});
        delete row;
    }
    to->sortItems(0, Qt::AscendingOrder);  // rows stay in GUID order as they come in
    SetEditing(true);
}

void AlertZonesPage::Save() {
    std::vector<protocol::ZoneMember> shown;
    for (int i = 0; i < members_->topLevelItemCount(); ++i) {
        shown.push_back({members_->topLevelItem(i)->text(0).toStdString(),
                         members_->topLevelItem(i)->text(1).toStdString()});
    }
    const auto members =
        MembersToSave(shown, FindZone(*tables_, chosen_.toStdString()), tables_->clients);
    const auto command = protocol::BuildZoneUpdate(names_->currentText().toStdString(),
                                                   description_->text().toStdString(), members);
    if (!SendDirectoryCommand(command, sender_, [this](std::string_view text) {
            Tell(text, kCommandRefusedCaption, platform::NoticeIcon::Error);
        })) {
        return;
    }
    SetEditing(false);
    SetEditorsEnabled(true);
}

void AlertZonesPage::Cancel() {
    SetEditing(false);
    LoadLists();
    names_->setEditText({});
    description_->clear();
    SetEditorsEnabled(false);
}

void AlertZonesPage::Delete() {
    if (chosen_.isEmpty()) {
        return;
    }
    confirmer_.Ask(std::string(kRemoveZoneCaption), std::string(kRemoveZoneQuestion),
                   [self = QPointer<AlertZonesPage>(this), name = chosen_](bool yes) {
                       if (yes && self) {
                           self->DeleteConfirmed(name);
                       }
                   });
}

// The name shown when "-" was pressed, never a position in a list the server may have
// sent again meanwhile.
void AlertZonesPage::DeleteConfirmed(const QString& name) {
    const auto command = protocol::BuildZoneDelete(name.toStdString());
    if (!SendDirectoryCommand(command, sender_, [this](std::string_view text) {
            Tell(text, kCommandRefusedCaption, platform::NoticeIcon::Error);
        })) {
        return;
    }
    EnterEmptyState();
    // The server's new list may not be in yet.
    names_->removeItem(names_->findText(name));
    names_->setEditText({});
}

void AlertZonesPage::Tell(std::string_view text, std::string_view caption,
                          platform::NoticeIcon icon) {
    notifier_.Show({std::string(caption), std::string(text), icon});
}

AlertZonesPage::~AlertZonesPage() = default;

}  // namespace vorna::manager

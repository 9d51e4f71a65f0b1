/*
 * Edits alert zones: a combo of zone names, a description, and two client lists of members and
 * non-members. editor_ is a DirectoryEditor that holds the editing state and decides which
 * controls are enabled, so each state change is followed by ShowControls. lists_ holds the two
 * sets of client rows, and tables_ is the latest server snapshot, replaced by Refresh. Save and
 * Delete send directory commands and update editor_ only when sending succeeds.
 */
#include "manager/alert_zones_page.hpp"

#include <QLabel>
#include <QPointer>

#include "manager/directory_list_view.hpp"
#include "protocol/protocol_tags.hpp"
#include "ui_alert_zones_page.h"

namespace vorna::manager {

namespace {

// Caps both the zone name typed in and the text shown in each list cell.
constexpr int kFieldWidth = 255;

const std::vector<ListColumn> kColumns = {
    {"GUID", 0}, {"Friendly Name", 96}, {"Client Version", 80}};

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
    setObjectName("alertZonesPage");
    names_ = ui_->zoneCombo;
    names_->lineEdit()->setMaxLength(kFieldWidth);
    add_ = ui_->addButton;
    remove_ = ui_->removeButton;
    description_ = ui_->descriptionEdit;
    description_->setMaxLength(static_cast<int>(protocol::kDirectoryNameWidth));
    members_ = ui_->membersList;
    others_ = ui_->nonMembersList;
    SetUpListView(members_, kColumns);
    SetUpListView(others_, kColumns);
    SortOnHeaderClick(members_, sort);
    SortOnHeaderClick(others_, sort);
    assign_ = ui_->assignButton;
    unassign_ = ui_->unassignButton;
    save_ = ui_->saveButton;
    cancel_ = ui_->cancelButton;

    connect(names_, &QComboBox::textActivated, this, &AlertZonesPage::ChooseZone);
    // textEdited fires only on the user's typing, not on setEditText, so refills done in code do
    // not mark the name edited.
    connect(names_->lineEdit(), &QLineEdit::textEdited, this, [this] {
        editor_.NameEdited();
        ShowControls();
    });
    connect(add_, &QPushButton::clicked, this, [this] {
        EnterEmptyState();
        names_->setFocus();
    });
    connect(remove_, &QPushButton::clicked, this, &AlertZonesPage::Delete);
    connect(assign_, &QPushButton::clicked, this,
            [this] { MoveRows(others_, true, kNothingToAssignText, kAssignCaption); });
    connect(unassign_, &QPushButton::clicked, this,
            [this] { MoveRows(members_, false, kNothingToUnassignText, kUnassignCaption); });
    connect(save_, &QPushButton::clicked, this, &AlertZonesPage::Save);
    connect(cancel_, &QPushButton::clicked, this, &AlertZonesPage::Cancel);
    EnterEmptyState();
}

// The names follow the server at once; what is being edited stays as it is.
void AlertZonesPage::Refresh(std::shared_ptr<const DirectoryTables> tables) {
    tables_ = std::move(tables);
    // FillNames clears the edit text, so what the user typed is saved here and put back after.
    const QString typed = names_->currentText();
    FillNames();
    names_->setEditText(typed);
    // Marked stale first; a hidden page leaves the refill to showEvent.
    lists_stale_ = true;
    if (isVisible()) {
        UpdateLists();
    }
}

// Ten thousand clients take a while: a page out of sight fills its lists when shown.
void AlertZonesPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (lists_stale_) {
        UpdateLists();
    }
}

// A zone viewed (chosen, or just saved) shows its members as stored once the server has
// it; otherwise the members stay and the others are offered anew.
void AlertZonesPage::UpdateLists() {
    // Cleared before refilling, so the next showEvent does not rebuild the lists again.
    lists_stale_ = false;
    const ZoneRecord* zone = FindZone(*tables_, loaded_);
    // The stored members are loaded only when viewing a zone the snapshot holds; while editing or
    // creating, Reoffer keeps the current members.
    if (editor_.CurrentState() == DirectoryEditor::State::kViewing && zone != nullptr) {
        lists_.Load(tables_->clients, zone);
    } else {
        lists_.Reoffer(tables_->clients);
    }
    ShowLists();
}

void AlertZonesPage::FillNames() {
    names_->clear();
    for (const auto& zone : tables_->zones) {
        names_->addItem(QString::fromStdString(zone.name));
    }
    names_->setCurrentIndex(-1);
}

void AlertZonesPage::EnterEmptyState() {
    editor_.StartNew();
    loaded_.clear();
    description_->clear();
    FillNames();
    // FillNames leaves no item current; the edit text is cleared as well, so no stale name
    // remains.
    names_->setEditText({});
    lists_.Load(tables_->clients, nullptr);
    ShowLists();
    ShowControls();
}

void AlertZonesPage::ChooseZone(const QString& name) {
    editor_.Choose(name.toStdString());
    // loaded_ is the name later looked up in tables_ by UpdateLists and Save.
    loaded_ = name.toStdString();
    const ZoneRecord* zone = FindZone(*tables_, loaded_);
    description_->setText(zone != nullptr ? QString::fromStdString(zone->description) : QString());
    lists_.Load(tables_->clients, zone);
    ShowLists();
    ShowControls();
}

void AlertZonesPage::ShowLists() {
    for (auto [list, rows] :
         {std::pair{members_, &lists_.Members()}, std::pair{others_, &lists_.Others()}}) {
        list->clear();
        for (const auto& row : *rows) {
            AddRow(list, {QString::fromStdString(row.guid).left(kFieldWidth),
                          QString::fromStdString(row.computer_name).left(kFieldWidth),
                          QString::fromStdString(row.client_version).left(kFieldWidth)});
        }
        list->sortItems(0, Qt::AscendingOrder);  // rows stay in GUID order as they come in
    }
    FitColumns(members_);
    FitColumns(others_);
}

void AlertZonesPage::ShowControls() {
    const auto on = editor_.Enabled();
    add_->setEnabled(on.add);
    remove_->setEnabled(on.remove);
    save_->setEnabled(on.save);
    cancel_->setEnabled(on.cancel);
    for (QWidget* w :
         std::initializer_list<QWidget*>{description_, members_, others_, assign_, unassign_}) {
        w->setEnabled(on.fields);
    }
}

void AlertZonesPage::MoveRows(QTreeWidget* from, bool assign, std::string_view nothing_text,
                              std::string_view caption) {
    std::vector<std::string> guids;
    // Column 0 holds the GUID that lists_ uses to move rows.
    for (QTreeWidgetItem* row : SelectedRows(from)) {
        guids.push_back(row->text(0).toStdString());
    }
    if (guids.empty()) {
        Tell(nothing_text, caption, platform::NoticeIcon::Information);
        return;
    }
    if (assign) {
        lists_.Assign(guids);
    } else {
        lists_.Unassign(guids);
    }
    // Marks the zone as changed so the editor enables Save and Cancel.
    editor_.FieldEdited();
    ShowLists();
    ShowControls();
}

void AlertZonesPage::Save() {
    const std::string name = names_->currentText().toStdString();
    const auto members =
        MembersToSave(lists_.Shown(), FindZone(*tables_, loaded_), tables_->clients);
    const auto command =
        protocol::BuildZoneUpdate(name, description_->text().toStdString(), members);
    // On a refusal the text is shown and the editor keeps its state, so the edit can be saved
    // again.
    if (!SendDirectoryCommand(command, sender_, [this](std::string_view text) {
            Tell(text, kCommandRefusedCaption, platform::NoticeIcon::Error);
        })) {
        return;
    }
    editor_.Saved(name);
    // From here on, UpdateLists looks the zone up by the saved name and shows its stored members
    // once the server's tables include it.
    loaded_ = name;
    ShowControls();
}

void AlertZonesPage::Cancel() {
    EnterEmptyState();
    // EnterEmptyState starts a new entry; Cancel then moves the editor on from that, and the
    // controls are redrawn for the resulting state.
    editor_.Cancel();
    ShowControls();
}

void AlertZonesPage::Delete() {
    const auto target = editor_.RemovalTarget();
    // With no target there is nothing to remove and no question is asked.
    if (!target) {
        return;
    }
    confirmer_.AskWarning(std::string(kRemoveZoneCaption),
                          RemovalQuestion(kRemoveZoneQuestion, *target),
                          [self = QPointer<AlertZonesPage>(this), name = *target](bool yes) {
                              if (yes && self) {
                                  self->DeleteConfirmed(name);
                              }
                          });
}

// The name shown when "-" was pressed, never a position in a list the server may have
// sent again meanwhile.
void AlertZonesPage::DeleteConfirmed(const std::string& name) {
    const auto command = protocol::BuildZoneDelete(name);
    if (!SendDirectoryCommand(command, sender_, [this](std::string_view text) {
            Tell(text, kCommandRefusedCaption, platform::NoticeIcon::Error);
        })) {
        return;
    }
    // The page is emptied before the editor learns of the removal, as in Cancel.
    EnterEmptyState();
    editor_.Removed();
    // The server's new list may not be in yet.
    names_->removeItem(names_->findText(QString::fromStdString(name)));
    names_->setEditText({});
}

void AlertZonesPage::Tell(std::string_view text, std::string_view caption,
                          platform::NoticeIcon icon) {
    notifier_.Show({std::string(caption), std::string(text), icon});
}

// Defined here, where Ui::AlertZonesPage is a complete type, so the unique_ptr can delete it.
AlertZonesPage::~AlertZonesPage() = default;

}  // namespace vorna::manager

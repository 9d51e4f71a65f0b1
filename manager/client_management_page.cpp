/*
 * Lists every client from the directory tables in five columns and deletes the selected ones. New
 * tables wait in pending_ and are turned into rows only while the page is visible, or when it is
 * next shown. Delete asks first, naming the friendly names; on Yes, each selected row's GUID
 * becomes one delete command, and the row goes once its command was sent.
 */
#include "manager/client_management_page.hpp"

#include <QLabel>
#include <QPointer>

#include "manager/directory_editor.hpp"
#include "manager/directory_list_view.hpp"
#include "ui_client_management_page.h"

namespace vorna::manager {

ClientManagementPage::ClientManagementPage(RequestSender& sender, platform::Notifier& notifier,
                                           Confirmer& confirmer, SortDirection& sort,
                                           QWidget* parent)
    : QWidget(parent),
      sender_(sender),
      notifier_(notifier),
      confirmer_(confirmer),
      ui_(std::make_unique<Ui::ClientManagementPage>()) {
    ui_->setupUi(this);
    setObjectName("clientManagementPage");
    list_ = ui_->clientList;
    // Column order matters: DeleteSelected reads the GUID from column 0, and the question reads
    // the friendly name from column 1.
    SetUpListView(list_, {{"GUID", 144},
                          {"Friendly Name", 96},
                          {"Client Version", 80},
                          {"Last Contact", 128},
                          {"Username at Console", 128}});
    SortOnHeaderClick(list_, sort);
    delete_ = ui_->deleteButton;

    // Any click or activation enables Delete; pressing the button disables it again.
    connect(list_, &QTreeWidget::itemClicked, this, [this] { delete_->setEnabled(true); });
    connect(list_, &QTreeWidget::itemActivated, this, [this] { delete_->setEnabled(true); });
    connect(delete_, &QPushButton::clicked, this, [this] {
        delete_->setEnabled(false);
        std::string names;
        for (QTreeWidgetItem* row : SelectedRows(list_)) {
            // Friendly names are joined with commas, for example "PC-A, PC-B".
            names += (names.empty() ? "" : ", ") + row->text(1).toStdString();
        }
        // With nothing selected, the plain question is asked without names.
        confirmer_.AskWarning(std::string(kRemoveClientsCaption),
                              names.empty() ? std::string(kRemoveClientsQuestion)
                                            : RemovalQuestion(kRemoveClientsQuestion, names),
                              [self = QPointer<ClientManagementPage>(this)](bool yes) {
                                  if (yes && self) {
                                      self->DeleteSelected();
                                  }
                              });
    });
}

void ClientManagementPage::Refresh(std::shared_ptr<const DirectoryTables> tables) {
    // Only the newest tables are kept, so several refreshes while hidden lead to one fill.
    pending_ = std::move(tables);
    if (isVisible()) {
        FillList();
    }
}

void ClientManagementPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (pending_) {
        FillList();
    }
}

void ClientManagementPage::FillList() {
    // Taking the tables clears pending_, so showing the page again does not rebuild an unchanged
    // list.
    const auto tables = std::exchange(pending_, nullptr);
    list_->clear();
    for (const auto& client : tables->clients) {
        AddRow(list_,
               {QString::fromStdString(client.guid), QString::fromStdString(client.computer_name),
                QString::fromStdString(client.client_version),
                QString::fromStdString(FormatLastContact(client.last_contact)),
                QString::fromStdString(client.last_user)});
    }
    // After every fill the rows are sorted by GUID, ascending.
    list_->sortItems(0, Qt::AscendingOrder);
    FitColumns(list_);
}

void ClientManagementPage::DeleteSelected() {
    const auto rows = SelectedRows(list_);
    if (rows.empty()) {
        notifier_.Show({std::string(kDeleteErrorCaption), std::string(kNothingToDeleteText),
                        platform::NoticeIcon::Information});
        return;
    }
    for (QTreeWidgetItem* row : rows) {
        const auto command = protocol::BuildClientDelete(row->text(0).toStdString());
        if (!command) {
            continue;  // a GUID no store key can have
        }
        // Sending stops at the first failure. Rows already sent are gone, and the rest stay
        // selected in the list.
        if (!sender_.SendRequest(command.text)) {
            notifier_.Show({std::string(kCommandRefusedCaption), std::string(kNotSentText),
                            platform::NoticeIcon::Error});
            return;
        }
        // Deleting the item removes its row from the tree, and this happens only after its command
        // was sent.
        delete row;
    }
}

ClientManagementPage::~ClientManagementPage() = default;

}  // namespace vorna::manager

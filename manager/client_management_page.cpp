#include "manager/client_management_page.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "manager/directory_list_view.hpp"

namespace vorna::manager {

ClientManagementPage::ClientManagementPage(RequestSender& sender, platform::Notifier& notifier,
                                           Confirmer& confirmer, SortDirection& sort,
                                           QWidget* parent)
    : QWidget(parent), sender_(sender), notifier_(notifier), confirmer_(confirmer) {
    setObjectName("clientManagementPage_168");
    auto* intro = new QLabel(
        "Here you can delete computers that were running the VORNA client at one time, but "
        "have since been decommissioned.",
        this);
    intro->setWordWrap(true);
    list_ = MakeListView(this, "clientList_1053",
                         {{"GUID", 144},
                          {"Friendly Name", 96},
                          {"Client Version", 80},
                          {"Last Contact", 128},
                          {"Username at Console", 128}});
    SortOnHeaderClick(list_, sort);
    delete_ = new QPushButton("Delete", this);
    delete_->setObjectName("deleteButton_5");
    delete_->setEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(delete_);
    layout->addLayout(buttons);

    connect(list_, &QTreeWidget::itemClicked, this, [this] { delete_->setEnabled(true); });
    connect(list_, &QTreeWidget::itemActivated, this, [this] { delete_->setEnabled(true); });
    connect(delete_, &QPushButton::clicked, this, [this] {
        delete_->setEnabled(false);
        confirmer_.Ask(std::string(kRemoveClientsCaption), std::string(kRemoveClientsQuestion),
                       [self = QPointer<ClientManagementPage>(this)](bool yes) {
                           if (yes && self) {
                               self->DeleteSelected();
                           }
                       });
    });
}

void ClientManagementPage::Refresh(std::shared_ptr<const DirectoryTables> tables) {
    list_->clear();
    for (const auto& client : tables->clients) {
        AddRow(list_,
               {QString::fromStdString(client.guid), QString::fromStdString(client.computer_name),
                QString::fromStdString(client.client_version),
                QString::fromStdString(FormatLastContact(client.last_contact)),
                QString::fromStdString(client.last_user)});
    }
    list_->sortItems(0, Qt::AscendingOrder);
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
        if (!sender_.SendRequest(command.text)) {
            notifier_.Show({std::string(kCommandRefusedCaption), std::string(kNotSentText),
                            platform::NoticeIcon::Error});
            return;
        }
        delete row;
    }
}

}  // namespace vorna::manager

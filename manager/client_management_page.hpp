// "Client Management" (168): every client the server knows; the records of decommissioned
// computers are deleted here, one DELETE per selected GUID.
#pragma once

#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

#include <memory>

#include "manager/confirmer.hpp"
#include "manager/directory_page_logic.hpp"
#include "manager/directory_tables.hpp"
#include "manager/request_sender.hpp"
#include "platform/notice.hpp"

namespace Ui {
class ClientManagementPage;
}

namespace vorna::manager {

inline constexpr std::string_view kRemoveClientsQuestion =
    "Are you sure you want to permanently remove the currently selected clients?";
inline constexpr std::string_view kRemoveClientsCaption = "Confirm Client Removal";
inline constexpr std::string_view kNothingToDeleteText = "No items have been selected to delete.";
inline constexpr std::string_view kDeleteErrorCaption = "Error Deleting";

class ClientManagementPage : public QWidget {
    Q_OBJECT

  public:
    ClientManagementPage(RequestSender& sender, platform::Notifier& notifier, Confirmer& confirmer,
                         SortDirection& sort, QWidget* parent = nullptr);
    ~ClientManagementPage() override;

    void Refresh(std::shared_ptr<const DirectoryTables> tables);

  protected:
    // A page out of sight fills its list when it is shown (ten thousand rows take a while).
    void showEvent(QShowEvent* event) override;

  private:
    void FillList();
    std::shared_ptr<const DirectoryTables> pending_;
    void DeleteSelected();

    RequestSender& sender_;
    platform::Notifier& notifier_;
    Confirmer& confirmer_;
    std::unique_ptr<Ui::ClientManagementPage> ui_;
    QTreeWidget* list_;
    QPushButton* delete_;
};

}  // namespace vorna::manager

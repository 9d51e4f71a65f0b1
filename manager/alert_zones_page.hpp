// "Alert Zones" (145): a zone's name, description and members, saved whole with one
// UPDATE, or removed with one DELETE.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

#include <memory>

#include "manager/confirmer.hpp"
#include "manager/directory_editor.hpp"
#include "manager/directory_page_logic.hpp"
#include "manager/directory_tables.hpp"
#include "manager/request_sender.hpp"
#include "manager/zone_member_lists.hpp"
#include "platform/notice.hpp"

namespace Ui {
class AlertZonesPage;
}

namespace vorna::manager {

inline constexpr std::string_view kNothingToAssignText = "No items have been selected to assign.";
inline constexpr std::string_view kAssignCaption = "Error Assigning";
inline constexpr std::string_view kNothingToUnassignText =
    "No items have been selected to unassign.";
inline constexpr std::string_view kUnassignCaption = "Error UnAssigning";
inline constexpr std::string_view kRemoveZoneQuestion =
    "Are you sure you want to permanently remove the current zone?";
inline constexpr std::string_view kRemoveZoneCaption = "Confirm Zone Removal";

class AlertZonesPage : public QWidget {
    Q_OBJECT

  public:
    AlertZonesPage(RequestSender& sender, platform::Notifier& notifier, Confirmer& confirmer,
                   SortDirection& sort, QWidget* parent = nullptr);
    ~AlertZonesPage() override;

    void Refresh(std::shared_ptr<const DirectoryTables> tables);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FillNames();
    void EnterEmptyState();
    void ChooseZone(const QString& name);
    void UpdateLists();
    void ShowLists();
    void ShowControls();
    void MoveRows(QTreeWidget* from, bool assign, std::string_view nothing_text,
                  std::string_view caption);
    void Save();
    void Cancel();
    void Delete();
    void DeleteConfirmed(const std::string& name);
    void Tell(std::string_view text, std::string_view caption, platform::NoticeIcon icon);

    RequestSender& sender_;
    platform::Notifier& notifier_;
    Confirmer& confirmer_;
    std::unique_ptr<Ui::AlertZonesPage> ui_;
    std::shared_ptr<const DirectoryTables> tables_;
    DirectoryEditor editor_;
    ZoneMemberLists lists_;
    bool lists_stale_ = false;  // new tables came while the page was out of sight
    std::string loaded_;        // the stored zone the lists were filled from; empty for none
    QComboBox* names_;
    QPushButton* add_;
    QPushButton* remove_;
    QLineEdit* description_;
    QTreeWidget* members_;
    QTreeWidget* others_;
    QPushButton* assign_;
    QPushButton* unassign_;
    QPushButton* save_;
    QPushButton* cancel_;
};

}  // namespace vorna::manager

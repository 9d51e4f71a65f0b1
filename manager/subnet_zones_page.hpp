// "Subnet Zones" (1505): a named IPv4 network and netmask, saved with one UPDATE, removed
// with one DELETE.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <memory>

#include "manager/confirmer.hpp"
#include "manager/directory_editor.hpp"
#include "manager/directory_page_logic.hpp"
#include "manager/directory_tables.hpp"
#include "manager/request_sender.hpp"
#include "platform/notice.hpp"

namespace Ui {
// Forward-declared so that code including this header need not see the generated form class; ui_
// holds it through a unique_ptr.
class SubnetZonesPage;
}

namespace vorna::manager {

inline constexpr std::string_view kRemoveSubnetQuestion =
    "Are you sure you want to permanently remove the current subnet zone?";
inline constexpr std::string_view kRemoveSubnetCaption = "Confirm Subnet Zone Removal";
inline constexpr std::string_view kBadAddressText =
    "Please enter the network and the netmask as four numbers from 0 to 255, such as "
    "10.1.0.0 and 255.255.0.0.";

class SubnetZonesPage : public QWidget {
    Q_OBJECT

  public:
    SubnetZonesPage(RequestSender& sender, platform::Notifier& notifier, Confirmer& confirmer,
                    QWidget* parent = nullptr);
    // Declared here and defined out of line because ui_ is a unique_ptr to Ui::SubnetZonesPage,
    // which is incomplete in this header and must be complete where the pointer is destroyed.
    ~SubnetZonesPage() override;

    void Refresh(std::shared_ptr<const DirectoryTables> tables);
    // Brought to the front: the names are filled anew.
    void Activate();

  private:
    void FillNames();
    void ChooseSubnet(const QString& name);
    void ClearPage();
    void ShowControls();
    void Save();
    void DeleteConfirmed(const std::string& name);
    void Tell(std::string_view text, std::string_view caption, platform::NoticeIcon icon);

    // These three are held by reference, not owned, so the sender, notifier and confirmer passed
    // to the constructor must outlive this page.
    RequestSender& sender_;
    platform::Notifier& notifier_;
    Confirmer& confirmer_;
    std::unique_ptr<Ui::SubnetZonesPage> ui_;
    // Read-only tables shared with other holders; the page keeps them alive until this pointer is
    // replaced or the page is destroyed.
    std::shared_ptr<const DirectoryTables> tables_;
    DirectoryEditor editor_;
    QComboBox* names_;
    QPushButton* add_;
    QPushButton* remove_;
    QLineEdit* description_;
    QLineEdit* network_;
    QLineEdit* netmask_;
    QPushButton* save_;
    QPushButton* cancel_;
};

}  // namespace vorna::manager

// "Broadcast Message" (102): a full-screen alert with level, sound, AutoDismiss time,
// zones, e-mail relay and the dismiss option; also the clear command.
#pragma once

#include <QWidget>

#include <memory>

#include "manager/alert_composer.hpp"
#include "manager/alert_send_flow.hpp"
#include "manager/directory_tables.hpp"

namespace Ui {
class BroadcastPage;
}

namespace vorna::manager {

class BroadcastPage : public QWidget {
    Q_OBJECT

  public:
    explicit BroadcastPage(AlertSendFlow& flow, QWidget* parent = nullptr);
    ~BroadcastPage() override;

    // New directory lists: canned names always, the zone list keeping its selection.
    void Refresh(std::shared_ptr<const DirectoryTables> tables);
    // The page was brought to the front: both lists are built anew.
    void Activate();
    AlertForm Form() const;

  private:
    void OnLevelChosen(const QString& name);
    void OnCannedChosen(const QString& name);
    void ShowPicture(int picture_id);

    std::unique_ptr<Ui::BroadcastPage> ui_;
    AlertSendFlow& flow_;
    std::shared_ptr<const DirectoryTables> tables_;
    bool filling_message_ = false;
};

}  // namespace vorna::manager

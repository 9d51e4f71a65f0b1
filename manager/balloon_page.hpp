// "Balloon Message" (156): a tray balloon with a title, to everybody or to zones.
#pragma once

#include <QWidget>

#include <memory>

#include "manager/alert_composer.hpp"
#include "manager/alert_send_flow.hpp"
#include "manager/directory_tables.hpp"

namespace Ui {
class BalloonPage;
}

namespace vorna::manager {

class BalloonPage : public QWidget {
    Q_OBJECT

  public:
    explicit BalloonPage(AlertSendFlow& flow, QWidget* parent = nullptr);
    ~BalloonPage() override;

    void Refresh(std::shared_ptr<const DirectoryTables> tables);
    // Brought to the front: the canned names are built anew.
    void Activate();
    AlertForm Form() const;

  private:
    std::unique_ptr<Ui::BalloonPage> ui_;
    AlertSendFlow& flow_;
    std::shared_ptr<const DirectoryTables> tables_;
};

}  // namespace vorna::manager

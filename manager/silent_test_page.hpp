// "Silent Testing" (158): an invisible test alert that checks the way from this console
// through the server to every client.
#pragma once

#include <QWidget>

#include <memory>

#include "manager/alert_composer.hpp"
#include "manager/alert_send_flow.hpp"
#include "manager/directory_tables.hpp"

namespace Ui {
class SilentTestPage;
}

namespace vorna::manager {

class SilentTestPage : public QWidget {
    Q_OBJECT

  public:
    explicit SilentTestPage(AlertSendFlow& flow, QWidget* parent = nullptr);
    ~SilentTestPage() override;

    void Refresh(std::shared_ptr<const DirectoryTables> tables);
    AlertForm Form() const;

  private:
    std::unique_ptr<Ui::SilentTestPage> ui_;
    AlertSendFlow& flow_;
};

}  // namespace vorna::manager

// Network page: the TCP port the server listens on.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

#include "configurator/settings_save.hpp"

namespace Ui {
class NetworkPage;
}

namespace vorna::configurator {

class NetworkPage : public QWidget {
    Q_OBJECT

  public:
    explicit NetworkPage(QWidget* parent = nullptr);
    ~NetworkPage() override;

    void Load(const std::string& server_port);
    NetworkValues Store() const;

  signals:
    void Changed();

  private:
    std::unique_ptr<Ui::NetworkPage> ui_;
};

}  // namespace vorna::configurator

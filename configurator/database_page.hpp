// Database Settings page: the ODBC data source and table the e-mail addresses come from.
#pragma once

#include <QWidget>

#include <memory>

#include "common/server_settings.hpp"
#include "configurator/settings_save.hpp"

namespace Ui {
class DatabasePage;
}

namespace vorna::configurator {

class DatabasePage : public QWidget {
    Q_OBJECT

  public:
    explicit DatabasePage(QWidget* parent = nullptr);
    ~DatabasePage() override;

    void Load(const DatabaseSettings& database);
    DatabaseValues Store() const;

  signals:
    void Changed();
    void TestRequested();

  private:
    std::unique_ptr<Ui::DatabasePage> ui_;
};

}  // namespace vorna::configurator

// Credentials page: the sender's local account and the domain group check of managers.
#pragma once

#include <QWidget>

#include <memory>

#include "configurator/settings_save.hpp"

namespace Ui {
class CredentialsPage;
}

namespace vorna::configurator {

class CredentialsPage : public QWidget {
    Q_OBJECT

  public:
    explicit CredentialsPage(QWidget* parent = nullptr);
    ~CredentialsPage() override;

    void Load(const CredentialsValues& values);
    CredentialsValues Store() const;

  signals:
    void Changed();
    void TestRequested();

  private:
    void UpdateEnabled();

    std::unique_ptr<Ui::CredentialsPage> ui_;
};

}  // namespace vorna::configurator

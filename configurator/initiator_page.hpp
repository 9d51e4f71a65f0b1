// Initiator page: the alert an external joystick button sends, and how it reaches the
// server.
#pragma once

#include <QWidget>

#include <memory>

#include "configurator/initiator_settings.hpp"

namespace Ui {
class InitiatorPage;
}

namespace vorna::configurator {

class InitiatorPage : public QWidget {
    Q_OBJECT

  public:
    explicit InitiatorPage(QWidget* parent = nullptr);
    ~InitiatorPage() override;

    void Load(const InitiatorSettings& settings);
    InitiatorSettings Store() const;

  signals:
    void Changed();

  private:
    void LevelChosen(int index);
    void ShowBanner();
    void DefaultTimeToggled(bool use_default);

    std::unique_ptr<Ui::InitiatorPage> ui_;
    bool loading_ = false;
};

}  // namespace vorna::configurator

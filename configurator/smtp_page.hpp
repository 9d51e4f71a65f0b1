// SMTP Settings page: the mail server, sender and subject of alert e-mail.
#pragma once

#include <QWidget>

#include <memory>

#include "common/server_settings.hpp"
#include "configurator/settings_save.hpp"

namespace Ui {
class SmtpPage;
}

namespace vorna::configurator {

class SmtpPage : public QWidget {
    Q_OBJECT

  public:
    explicit SmtpPage(QWidget* parent = nullptr);
    ~SmtpPage() override;

    void Load(const SmtpSettings& smtp);
    SmtpValues Store() const;

  signals:
    void Changed();
    void TestRequested();

  private:
    std::unique_ptr<Ui::SmtpPage> ui_;
};

}  // namespace vorna::configurator

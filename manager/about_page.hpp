// "About" (103): product name, version, and "Check for Updates", which asks first and then
// fetches the version file on a worker so the window stays responsive.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <memory>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "common/update_check.hpp"
#include "manager/confirmer.hpp"
#include "platform/notice.hpp"

namespace Ui {
class AboutPage;
}

namespace vorna::manager {

inline constexpr std::string_view kUpdateQuestionCaption = "VORNA Manager: Check for updates";
inline constexpr std::string_view kUpdateQuestion =
    "VORNA Manager will attempt to connect to the Internet to learn if there are updates "
    "available.\r\n\r\nProceed?";
inline constexpr std::chrono::seconds kUpdateCheckLimit{15};

class AboutPage : public QWidget {
    Q_OBJECT

  public:
    // `site` is the vendor's address the version file and the product page lie under.
    AboutPage(Confirmer& confirmer, platform::Notifier& notifier, std::string site,
              QWidget* parent = nullptr);
    ~AboutPage() override;

    // How the product page is opened (the desktop's browser unless replaced).
    void SetPageOpener(std::function<void(const QString& url)> opener) {
        open_page_ = std::move(opener);
    }
    void SetCheckLimit(std::chrono::milliseconds limit) { limit_ = limit; }
    bool Checking() const { return checking_; }

  signals:
    // The check ended with this verdict (after its notice or question was raised).
    void UpdateChecked(vorna::UpdateVerdict verdict);

  private:
    void StartCheck();
    void ShowVerdict(UpdateVerdict verdict);

    std::unique_ptr<Ui::AboutPage> ui_;
    Confirmer& confirmer_;
    platform::Notifier& notifier_;
    std::string site_;
    std::chrono::milliseconds limit_ = kUpdateCheckLimit;
    std::function<void(const QString&)> open_page_;
    QPushButton* check_;
    bool checking_ = false;
    std::jthread worker_;  // last: joined before the rest goes
};

}  // namespace vorna::manager

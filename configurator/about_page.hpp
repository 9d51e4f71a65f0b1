// About page: the product, its version, the store being edited, and the update check.
#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class AboutPage;
}

namespace vorna::configurator {

inline constexpr const char* kUpdateQuestion =
    "VORNA Manager will attempt to connect to the Internet to learn if there are updates "
    "available.\r\n\r\nProceed?";
inline constexpr const char* kUpdateQuestionCaption = "VORNA Manager: Check for updates";

class AboutPage : public QWidget {
    Q_OBJECT

  public:
    explicit AboutPage(QWidget* parent = nullptr);
    ~AboutPage() override;

    void ShowStore(const QString& path, bool read_only);

  signals:
    // The user agreed to the question of "Check for Updates".
    void UpdateCheckRequested();

  private:
    void AskForUpdateCheck();

    std::unique_ptr<Ui::AboutPage> ui_;
};

}  // namespace vorna::configurator

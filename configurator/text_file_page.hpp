// Text File Settings page: the folder of the alert text file and the account that
// writes it.
#pragma once

#include <QWidget>

#include <memory>

#include "common/server_settings.hpp"
#include "configurator/settings_save.hpp"

class QFileDialog;

namespace Ui {
class TextFilePage;
}

namespace vorna::configurator {

inline constexpr const char* kFolderDialogTitle = "Please select a folder.";

class TextFilePage : public QWidget {
    Q_OBJECT

  public:
    explicit TextFilePage(QWidget* parent = nullptr);
    ~TextFilePage() override;

    void Load(const TextFileSettings& text_file);
    TextFileValues Store() const;

  signals:
    void Changed();
    void TestRequested();

  private:
    void UpdateEnabled();
    void Browse();

    std::unique_ptr<Ui::TextFilePage> ui_;
};

}  // namespace vorna::configurator

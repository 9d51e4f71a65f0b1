// "Canned Messages" (166): named alert texts kept on the server for the alert pages.
#pragma once

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <memory>

#include "manager/confirmer.hpp"
#include "manager/directory_editor.hpp"
#include "manager/directory_page_logic.hpp"
#include "manager/directory_tables.hpp"
#include "manager/request_sender.hpp"
#include "platform/notice.hpp"

namespace Ui {
// Declared only, so the header does not need the generated form; ui_ is a unique_ptr to it.
class CannedMessagesPage;
}

namespace vorna::manager {

// Passed to RemovalQuestion together with the name being removed.
inline constexpr std::string_view kRemoveMessageQuestion =
    "Are you sure you want to permanently remove the selected message?";
inline constexpr std::string_view kRemoveMessageCaption = "Confirm Message Removal";

class CannedMessagesPage : public QWidget {
    Q_OBJECT

  public:
    CannedMessagesPage(RequestSender& sender, platform::Notifier& notifier, Confirmer& confirmer,
                       QWidget* parent = nullptr);
    // Defined in the .cpp, where Ui::CannedMessagesPage is complete, as unique_ptr needs for its
    // deletion.
    ~CannedMessagesPage() override;

    void Refresh(std::shared_ptr<const DirectoryTables> tables);

  protected:
    // Watches only text_, for key presses that count as edits.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FillNames();
    void ClearPage();
    void ShowControls();
    void Save();
    void DeleteConfirmed(const std::string& name);
    void Tell(std::string_view text, platform::NoticeIcon icon);

    RequestSender& sender_;
    platform::Notifier& notifier_;
    Confirmer& confirmer_;
    std::unique_ptr<Ui::CannedMessagesPage> ui_;
    std::shared_ptr<const DirectoryTables> tables_;
    // Holds which name is chosen and whether it was edited or saved; it decides the button states
    // and the removal target.
    DirectoryEditor editor_;
    bool touched_ = false;  // the text stays off only until the first action
    // Shortcuts to widgets of ui_, set in the constructor; they belong to the form, not to these
    // pointers.
    QComboBox* names_;
    QPushButton* add_;
    QPushButton* remove_;
    QPlainTextEdit* text_;
    QPushButton* save_;
    QPushButton* cancel_;
};

}  // namespace vorna::manager

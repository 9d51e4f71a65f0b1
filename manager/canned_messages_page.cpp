/*
 * Edits the server's canned messages, each a name and a text. The name is typed into or picked
 * from an editable combo, and DirectoryEditor tracks the editing state while ShowControls maps its
 * Enabled() flags onto the buttons and the text field. Save builds one canned update command and
 * sends it. Remove asks first, without waiting; on Yes it sends one delete, clears the page and
 * drops the name from the combo.
 */
#include "manager/canned_messages_page.hpp"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include "manager/alert_page_lists.hpp"
#include "ui_canned_messages_page.h"

namespace vorna::manager {

CannedMessagesPage::CannedMessagesPage(RequestSender& sender, platform::Notifier& notifier,
                                       Confirmer& confirmer, QWidget* parent)
    : QWidget(parent),
      sender_(sender),
      notifier_(notifier),
      confirmer_(confirmer),
      ui_(std::make_unique<Ui::CannedMessagesPage>()),
      tables_(std::make_shared<const DirectoryTables>()) {
    ui_->setupUi(this);
    setObjectName("cannedMessagesPage");
    names_ = ui_->cannedCombo;
    // Typed names are capped at protocol::kDirectoryNameWidth characters.
    names_->lineEdit()->setMaxLength(static_cast<int>(protocol::kDirectoryNameWidth));
    add_ = ui_->addButton;
    remove_ = ui_->removeButton;
    text_ = ui_->messageEdit;
    text_->setFont(MessageFont());
    save_ = ui_->saveButton;
    cancel_ = ui_->cancelButton;

    // If the chosen name is not in the current tables, the text field keeps its earlier contents.
    connect(names_, &QComboBox::textActivated, this, [this](const QString& name) {
        editor_.Choose(name.toStdString());
        touched_ = true;
        if (const CannedRecord* canned = FindCanned(*tables_, name)) {
            text_->setPlainText(QString::fromStdString(canned->text));
        }
        ShowControls();
    });
    // textEdited fires only for typing, not for setEditText, so the name that Refresh restores
    // does not count as an edit.
    connect(names_->lineEdit(), &QLineEdit::textEdited, this, [this] {
        editor_.NameEdited();
        touched_ = true;
        ShowControls();
    });
    // Typing in the message is caught as key presses. textChanged would also fire for the
    // setPlainText done when a canned name is chosen.
    text_->installEventFilter(this);
    connect(add_, &QPushButton::clicked, this, [this] {
        ClearPage();
        names_->setFocus();
    });
    connect(remove_, &QPushButton::clicked, this, [this] {
        const auto target = editor_.RemovalTarget();
        if (!target) {
            return;
        }
        // The name is copied into the callback, so a later choice cannot change what gets deleted.
        // The QPointer skips the delete if the page is gone before the answer comes.
        confirmer_.AskWarning(
            std::string(kRemoveMessageCaption), RemovalQuestion(kRemoveMessageQuestion, *target),
            [self = QPointer<CannedMessagesPage>(this), name = *target](bool yes) {
                if (yes && self) {
                    self->DeleteConfirmed(name);
                }
            });
    });
    connect(save_, &QPushButton::clicked, this, &CannedMessagesPage::Save);
    connect(cancel_, &QPushButton::clicked, this, &CannedMessagesPage::ClearPage);
    ShowControls();
}

bool CannedMessagesPage::eventFilter(QObject* watched, QEvent* event) {
    // Every key press counts as an edit, arrows included, and it is counted before the key reaches
    // the field.
    if (watched == text_ && event->type() == QEvent::KeyPress) {
        editor_.FieldEdited();
        touched_ = true;
        ShowControls();
    }
    // The event is not consumed, so the key still reaches the text field.
    return QWidget::eventFilter(watched, event);
}

void CannedMessagesPage::Refresh(std::shared_ptr<const DirectoryTables> tables) {
    tables_ = std::move(tables);
    // clear() in FillNames also wipes the edit text, so the typed name is saved first and put back
    // afterwards. For example, a half-typed "Fire dri" survives a refresh.
    const QString typed = names_->currentText();
    FillNames();
    names_->setEditText(typed);
}

void CannedMessagesPage::FillNames() {
    names_->clear();
    for (const auto& canned : tables_->canned) {
        names_->addItem(QString::fromStdString(canned.name));
    }
    names_->setCurrentIndex(-1);
}

void CannedMessagesPage::ShowControls() {
    const auto on = editor_.Enabled();
    add_->setEnabled(on.add);
    remove_->setEnabled(on.remove);
    save_->setEnabled(on.save);
    cancel_->setEnabled(on.cancel);
    // touched_ is set by every action and never reset, so after the first action the text field
    // stays enabled whatever the editor reports.
    text_->setEnabled(on.fields || touched_);
}

// "+", Cancel and a removal: nothing chosen, both fields empty.
void CannedMessagesPage::ClearPage() {
    editor_.Cancel();
    touched_ = true;
    names_->setCurrentIndex(-1);
    names_->setEditText({});
    text_->clear();
    ShowControls();
}

// A text too long for one command is refused with its limit rather than cut.
void CannedMessagesPage::Save() {
    const std::string name = names_->currentText().toStdString();
    const std::string text = text_->toPlainText().toStdString();
    const auto command = protocol::BuildCannedUpdate(name, text);
    if (!command) {
        std::string why(RefusalText(command.refusal));
        // A too-long text gets a message with both sizes. For example, a 5000-byte text with a
        // room of 4000 reads "The message is 5000 bytes long; the server takes at most 4000 ...".
        if (command.refusal == protocol::DirectoryRefusal::kTooLong) {
            why = "The message is " + std::to_string(text.size()) +
                  " bytes long; the server takes at most " +
                  std::to_string(protocol::CannedTextRoom(name)) +
                  " in one command. Please shorten it; nothing was saved.";
        }
        Tell(why, platform::NoticeIcon::Error);
        return;
    }
    // A failed send leaves the editor unsaved, so the edit stays on screen and Save can be tried
    // again.
    if (!sender_.SendRequest(command.text)) {
        Tell(kNotSentText, platform::NoticeIcon::Error);
        return;
    }
    // The editor hears about the save only once the request has been handed to the sender.
    editor_.Saved(name);
    ShowControls();
}

void CannedMessagesPage::DeleteConfirmed(const std::string& name) {
    const auto command = protocol::BuildCannedDelete(name);
    if (!SendDirectoryCommand(command, sender_, [this](std::string_view text) {
            Tell(text, platform::NoticeIcon::Error);
        })) {
        return;
    }
    ClearPage();
    // If the name is missing from the combo, findText gives -1 and no item is removed.
    names_->removeItem(names_->findText(QString::fromStdString(name)));
    names_->setEditText({});
}

void CannedMessagesPage::Tell(std::string_view text, platform::NoticeIcon icon) {
    notifier_.Show({std::string(kCommandRefusedCaption), std::string(text), icon});
}

CannedMessagesPage::~CannedMessagesPage() = default;

}  // namespace vorna::manager

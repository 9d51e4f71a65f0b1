#include "manager/canned_messages_page.hpp"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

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
    setObjectName("cannedMessagesPage_166");
    names_ = ui_->cannedCombo_1041;
    names_->lineEdit()->setMaxLength(static_cast<int>(protocol::kDirectoryNameWidth));
    add_ = ui_->addButton_1051;
    remove_ = ui_->removeButton_1052;
    text_ = ui_->messageEdit_1000;
    QFont font("Times New Roman");
    font.setPixelSize(20);
    font.setBold(true);
    font.setStyleStrategy(QFont::PreferAntialias);
    text_->setFont(font);
    save_ = ui_->saveButton_128;
    cancel_ = ui_->cancelButton_2;

    connect(names_, &QComboBox::textActivated, this, [this](const QString& name) {
        chosen_ = name;
        text_->setEnabled(true);
        for (const auto& canned : tables_->canned) {
            if (canned.name == name.toStdString()) {
                text_->setPlainText(QString::fromStdString(canned.text));
            }
        }
    });
    connect(names_->lineEdit(), &QLineEdit::textEdited, this, [this] { SetEditing(true); });
    text_->installEventFilter(this);
    connect(add_, &QPushButton::clicked, this, [this] {
        chosen_.clear();
        SetEditing(false);
        text_->clear();
        text_->setEnabled(true);
        names_->setEditText({});
        names_->setFocus();
    });
    connect(remove_, &QPushButton::clicked, this, [this] {
        text_->setEnabled(true);
        if (chosen_.isEmpty()) {
            return;
        }
        confirmer_.Ask(std::string(kRemoveMessageCaption), std::string(kRemoveMessageQuestion),
                       [self = QPointer<CannedMessagesPage>(this), name = chosen_](bool yes) {
                           if (yes && self) {
                               self->DeleteConfirmed(name);
                           }
                       });
    });
    connect(save_, &QPushButton::clicked, this, &CannedMessagesPage::Save);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        names_->setEditText({});
        text_->clear();
        SetEditing(false);
    });
    SetEditing(false);
    text_->setEnabled(false);
}

bool CannedMessagesPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == text_ && event->type() == QEvent::KeyPress) {
        SetEditing(true);
    }
    return QWidget::eventFilter(watched, event);
}

void CannedMessagesPage::Refresh(std::shared_ptr<const DirectoryTables> tables) {
    tables_ = std::move(tables);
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

void CannedMessagesPage::SetEditing(bool editing) {
    save_->setEnabled(editing);
    cancel_->setEnabled(editing);
    if (editing) {
        text_->setEnabled(true);
    }
}

// A text too long for one command is refused with its limit rather than cut.
void CannedMessagesPage::Save() {
    const std::string name = names_->currentText().toStdString();
    const std::string text = text_->toPlainText().toStdString();
    const auto command = protocol::BuildCannedUpdate(name, text);
    if (!command) {
        std::string why(RefusalText(command.refusal));
        if (command.refusal == protocol::DirectoryRefusal::kTooLong) {
            why = "The message is " + std::to_string(text.size()) +
                  " bytes long; the server takes at most " +
                  std::to_string(protocol::CannedTextRoom(name)) +
                  " in one command. Please shorten it; nothing was saved.";
        }
        Tell(why, platform::NoticeIcon::Error);
        return;
    }
    if (!sender_.SendRequest(command.text)) {
        Tell(kNotSentText, platform::NoticeIcon::Error);
        return;
    }
    SetEditing(false);
}

void CannedMessagesPage::DeleteConfirmed(const QString& name) {
    const auto command = protocol::BuildCannedDelete(name.toStdString());
    if (!SendDirectoryCommand(command, sender_, [this](std::string_view text) {
            Tell(text, platform::NoticeIcon::Error);
        })) {
        return;
    }
    chosen_.clear();
    names_->removeItem(names_->findText(name));
    names_->setEditText({});
    SetEditing(false);
    text_->clear();
}

void CannedMessagesPage::Tell(std::string_view text, platform::NoticeIcon icon) {
    notifier_.Show({std::string(kCommandRefusedCaption), std::string(text), icon});
}

CannedMessagesPage::~CannedMessagesPage() = default;

}  // namespace vorna::manager

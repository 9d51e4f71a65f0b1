// Asks for the recipient of the SMTP test message.
#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class SmtpTestDialog;
}

namespace vorna::configurator {

class SmtpTestDialog : public QDialog {
    Q_OBJECT

  public:
    explicit SmtpTestDialog(QWidget* parent = nullptr);
    ~SmtpTestDialog() override;

    // The text typed, once the dialog was accepted.
    QString Text() const;

  private:
    std::unique_ptr<Ui::SmtpTestDialog> ui_;
};

}  // namespace vorna::configurator

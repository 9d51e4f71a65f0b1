// Asks for the user whose group membership the domain group test checks.
#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class DomainTestDialog;
}

namespace vorna::configurator {

class DomainTestDialog : public QDialog {
    Q_OBJECT

  public:
    explicit DomainTestDialog(QWidget* parent = nullptr);
    ~DomainTestDialog() override;

    // The text typed, once the dialog was accepted.
    QString Text() const;

  private:
    std::unique_ptr<Ui::DomainTestDialog> ui_;
};

}  // namespace vorna::configurator

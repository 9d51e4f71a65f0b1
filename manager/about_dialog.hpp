// The "About" page as the modal dialog of the menu's "&About ..." (Alt+? or Alt+/): the
// page itself and an OK button; OK and Cancel (Esc) close it.
#pragma once

#include <QDialog>

#include <string>

#include "manager/confirmer.hpp"
#include "platform/notice.hpp"

namespace vorna::manager {

class AboutPage;

class AboutDialog : public QDialog {
    Q_OBJECT

  public:
    AboutDialog(Confirmer& confirmer, platform::Notifier& notifier, const std::string& site,
                QWidget* parent = nullptr);

    AboutPage* Page() const { return page_; }

  private:
    AboutPage* page_;
};

}  // namespace vorna::manager

/*
 * Wraps an AboutPage in a modal dialog with one OK button; the button box's accepted and rejected
 * signals both close the dialog, so OK and Esc end it alike.
 */
#include "manager/about_dialog.hpp"

#include <QDialogButtonBox>
#include <QVBoxLayout>

#include "manager/about_page.hpp"

namespace vorna::manager {

AboutDialog::AboutDialog(Confirmer& confirmer, platform::Notifier& notifier,
                         const std::string& site, QWidget* parent)
    : QDialog(parent) {
    setObjectName("aboutDialog");
    setWindowTitle(tr("About"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    // The page is parented to the dialog, so Qt deletes it along with the dialog.
    page_ = new AboutPage(confirmer, notifier, site, this);
    layout->addWidget(page_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setObjectName("buttonBox");
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

}  // namespace vorna::manager

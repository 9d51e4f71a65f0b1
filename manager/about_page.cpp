/*
 * Shows the picture, site and version, and runs an update check on request. The button first asks
 * the confirmer; a yes calls StartCheck, which runs CheckForUpdates on a worker thread. The worker
 * posts the verdict back to the GUI thread, where ShowVerdict re-enables the button and reports
 * the result. The checking_ flag and the disabled button keep to one check at a time.
 */
#include "manager/about_page.hpp"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

#include "common/product.hpp"
#include "manager/console_pictures.hpp"
#include "ui_about_page.h"

namespace vorna::manager {

AboutPage::AboutPage(Confirmer& confirmer, platform::Notifier& notifier, std::string site,
                     QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::AboutPage>()),
      confirmer_(confirmer),
      notifier_(notifier),
      site_(std::move(site)) {
    ui_->setupUi(this);
    setObjectName("aboutPage");
    ui_->aboutPicture->setPixmap(AboutPicture());
    ui_->siteLabel->setText(QString::fromStdString(site_));
    ui_->versionLabel->setText(
        QStringLiteral("Version: %1")
            .arg(QString::fromUtf8(vorna::kClientVersion.data(), vorna::kClientVersion.size())));
    check_ = ui_->checkUpdatesButton;

    connect(check_, &QPushButton::clicked, this, [this] {
        confirmer_.Ask(std::string(kUpdateQuestionCaption), std::string(kUpdateQuestion),
                       [self = QPointer<AboutPage>(this)](bool yes) {
                           if (yes && self) {
                               self->StartCheck();
                           }
                       });
    });
}

AboutPage::~AboutPage() = default;

void AboutPage::StartCheck() {
    // Clicks that arrive while a check is running are ignored until ShowVerdict clears the flag.
    if (checking_) {
        return;
    }
    checking_ = true;
    check_->setEnabled(false);
    if (worker_.joinable()) {
        worker_.join();  // the last check is over: its answer came back
    }
    // The URL and limit are copied into the lambda so the worker thread reads no page member while
    // the GUI thread keeps using the page.
    worker_ = std::jthread([self = QPointer<AboutPage>(this),
                            url = site_ + std::string(kVersionFilePath), limit = limit_] {
        const UpdateVerdict verdict = CheckForUpdates(url, limit);
        // Runs on the GUI thread; dropped when the page is gone.
        QMetaObject::invokeMethod(
            self.data(),
            [self, verdict] {
                if (self) {
                    self->ShowVerdict(verdict);
                }
            },
            Qt::QueuedConnection);
    });
}

void AboutPage::ShowVerdict(UpdateVerdict verdict) {
    // Clearing the flag and re-enabling the button first lets a new check start even while the
    // follow-up question below is still open.
    checking_ = false;
    check_->setEnabled(true);
    switch (verdict) {
        case UpdateVerdict::Unreachable:
            notifier_.Show({std::string(kUpdateErrorCaption), std::string(kUpdateConnectFailedText),
                            platform::NoticeIcon::Error});
            break;
        case UpdateVerdict::Current:
            notifier_.Show({std::string(kUpdateInfoCaption), std::string(kUpdateCurrentText),
                            platform::NoticeIcon::Information});
            break;
        case UpdateVerdict::Newer:
        // Newer and Older share one question that differs only in its text; a yes opens the
        // product page through open_page_ when it is set, and otherwise through QDesktopServices.
        case UpdateVerdict::Older: {
            const std::string text(verdict == UpdateVerdict::Newer ? kUpdateNewerText
                                                                   : kUpdateBetaText);
            const QString page = QString::fromStdString(site_ + std::string(kProductPagePath));
            confirmer_.Ask(std::string(kUpdateInfoCaption), text,
                           [self = QPointer<AboutPage>(this), page](bool yes) {
                               if (!yes || !self) {
                                   return;
                               }
                               if (self->open_page_) {
                                   self->open_page_(page);
                               } else {
                                   QDesktopServices::openUrl(QUrl(page));
                               }
                           });
            break;
        }
    }
    // Emitted after the notice or question has been raised, whatever the verdict.
    emit UpdateChecked(verdict);
}

}  // namespace vorna::manager

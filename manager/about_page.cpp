#include "manager/about_page.hpp"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include "common/product.hpp"

namespace vorna::manager {

AboutPage::AboutPage(Confirmer& confirmer, platform::Notifier& notifier, std::string site,
                     QWidget* parent)
    : QWidget(parent), confirmer_(confirmer), notifier_(notifier), site_(std::move(site)) {
    setObjectName("aboutPage_103");
    auto* title = new QLabel("Tarvel Emergency Alert Messaging System (VORNA)", this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* notice = new QLabel(
        "Copyright Tarvel Software. VORNA puts emergency alert messages on the screens of "
        "every computer of your network within seconds.",
        this);
    notice->setObjectName("noticeLabel_1006");
    notice->setWordWrap(true);
    auto* address = new QLabel(QString::fromStdString(site_), this);
    address->setObjectName("siteLabel");
    auto* version = new QLabel(
        QStringLiteral("Version: %1")
            .arg(QString::fromUtf8(vorna::kClientVersion.data(), vorna::kClientVersion.size())),
        this);
    version->setObjectName("versionLabel_1069");
    check_ = new QPushButton("Check for Updates", this);
    check_->setObjectName("checkUpdatesButton_1039");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(notice);
    layout->addWidget(address);
    layout->addWidget(version);
    layout->addWidget(check_, 0, Qt::AlignLeft);
    layout->addStretch();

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
    if (checking_) {
        return;
    }
    checking_ = true;
    check_->setEnabled(false);
    if (worker_.joinable()) {
        worker_.join();  // the last check is over: its answer came back
    }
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
    emit UpdateChecked(verdict);
}

}  // namespace vorna::manager

/*
 * Builds the tabs from the start settings, remembers which pages the user edited, and writes only
 * those pages through the saver job; the tests and the update check each run on a job of their
 * own. Each job's work runs on a worker with copies of what it needs (the store pointer, the
 * request, the settings) and returns a continuation that runs back on the sheet's thread, where
 * controls are re-enabled and notices shown. While a save runs, the buttons and tabs are disabled
 * and Cancel is ignored, so the outcome of every write is seen. Closing the sheet leads to the
 * restart notice, and dismissing it emits Done.
 */
#include "configurator/configurator_sheet.hpp"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

#include "configurator/about_page.hpp"
#include "configurator/connectivity_tests.hpp"
#include "configurator/credentials_page.hpp"
#include "configurator/database_page.hpp"
#include "configurator/domain_test_dialog.hpp"
#include "configurator/initiator_page.hpp"
#include "configurator/network_page.hpp"
#include "configurator/notice_boxes.hpp"
#include "configurator/smtp_page.hpp"
#include "configurator/smtp_test_dialog.hpp"
#include "configurator/text_file_page.hpp"

namespace vorna::configurator {
namespace {

// `why` is the exception text or the outcome's error string; it sits between a fixed lead-in and
// the line saying the store was left as it was.
platform::Notice SaveFailedNotice(const std::string& why) {
    return {std::string(kConfiguratorCaption),
            "The settings could not be saved:\n" + why +
                "\n\nNothing was changed in the settings store.",
            platform::NoticeIcon::Error};
}

}  // namespace

// settings_ starts as the settings read at start and is what every test runs on until a successful
// save replaces it with a fresh reread.
ConfiguratorSheet::ConfiguratorSheet(std::shared_ptr<platform::RegistryStore> store,
                                     StartSettings start, QWidget* parent)
    : QDialog(parent), store_(std::move(store)), settings_(start.settings) {
    setObjectName(QStringLiteral("configuratorSheet"));
    setWindowTitle(tr(kSheetCaption));

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("sheetTabs"));
    tabs_->setUsesScrollButtons(false);  // every page title in view, as on a sheet
    buttons_ = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    buttons_->setObjectName(QStringLiteral("buttonBox"));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("statusLabel"));

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(status_, 1);
    bottom->addWidget(buttons_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addLayout(bottom);

    // Page loads only call setters, which the pages do not report as user edits, so the sheet
    // opens with nothing marked changed.
    BuildPages(start);
    // Apply starts disabled and is enabled by the first MarkChanged.
    buttons_->button(QDialogButtonBox::Apply)->setEnabled(false);
    // OK and Cancel go through the overridden accept and reject, so both respect a running save.
    connect(buttons_, &QDialogButtonBox::accepted, this, &ConfiguratorSheet::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &ConfiguratorSheet::reject);
    // Apply is the same save as OK but leaves the sheet open.
    connect(buttons_->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
            [this] { Save(false); });

    // Closed by OK, Cancel or the close box: the server must be restarted to notice.
    connect(this, &QDialog::finished, this, &ConfiguratorSheet::ShowRestartNotice);

    // The sheet opens on the Text File page, as it always has.
    tabs_->setCurrentIndex(kTextFile);
    // The start notices are shown from the event loop through a queued call rather than from
    // inside the constructor; the lambda owns the moved notices.
    if (!start.notices.empty()) {
        QMetaObject::invokeMethod(
            this, [this, notices = std::move(start.notices)] { ShowNotices(notices, this); },
            Qt::QueuedConnection);
    }
}

ConfiguratorSheet::~ConfiguratorSheet() = default;

// Tabs are added in the order of the Page enum, so a tab's index equals its enum value, which
// setCurrentIndex(kTextFile) relies on. Credentials, Network and Initiator load from the start's
// own values, the other pages from parts of settings_.
void ConfiguratorSheet::BuildPages(const StartSettings& start) {
    credentials_ = new CredentialsPage;
    network_ = new NetworkPage;
    smtp_ = new SmtpPage;
    database_ = new DatabasePage;
    text_file_ = new TextFilePage;
    initiator_ = new InitiatorPage;
    about_ = new AboutPage;
    tabs_->addTab(credentials_, tr("Credentials"));
    tabs_->addTab(network_, tr("Network"));
    tabs_->addTab(smtp_, tr("SMTP Settings"));
    tabs_->addTab(database_, tr("Database Settings"));
    tabs_->addTab(text_file_, tr("Text File Settings"));
    tabs_->addTab(initiator_, tr("Initiator"));
    tabs_->addTab(about_, tr("About"));

    credentials_->Load(start.credentials);
    network_->Load(start.server_port);
    smtp_->Load(settings_.smtp);
    database_->Load(settings_.database);
    text_file_->Load(settings_.text_file);
    initiator_->Load(start.initiator);
    about_->ShowStore(QString::fromStdString(store_->Path().string()), store_->ReadOnly());

    // Each page's Changed flags its own slot in changed_; the About page has no Changed signal, so
    // its slot stays false.
    connect(credentials_, &CredentialsPage::Changed, this, [this] { MarkChanged(kCredentials); });
    connect(network_, &NetworkPage::Changed, this, [this] { MarkChanged(kNetwork); });
    connect(smtp_, &SmtpPage::Changed, this, [this] { MarkChanged(kSmtp); });
    connect(database_, &DatabasePage::Changed, this, [this] { MarkChanged(kDatabase); });
    connect(text_file_, &TextFilePage::Changed, this, [this] { MarkChanged(kTextFile); });
    connect(initiator_, &InitiatorPage::Changed, this, [this] { MarkChanged(kInitiator); });

    connect(smtp_, &SmtpPage::TestRequested, this, &ConfiguratorSheet::StartSmtpTest);
    connect(credentials_, &CredentialsPage::TestRequested, this,
            &ConfiguratorSheet::StartDomainTest);
    // The database and text file tests go straight to RunTest, while the SMTP and domain tests
    // first ask for a recipient or user in a dialog.
    connect(database_, &DatabasePage::TestRequested, this, [this] {
        RunTest(tr("Testing the database..."),
                [](const ServerSettings& settings) { return RunDatabaseTest(settings); });
    });
    connect(text_file_, &TextFilePage::TestRequested, this, [this] {
        RunTest(tr("Testing the text file..."),
                [](const ServerSettings& settings) { return RunTextFileTest(settings); });
    });
    connect(about_, &AboutPage::UpdateCheckRequested, this, &ConfiguratorSheet::StartUpdateCheck);
}

// Apply stays disabled while a save runs; after a successful save SaveDone disables it again until
// the next edit.
void ConfiguratorSheet::MarkChanged(Page page) {
    changed_[page] = true;
    buttons_->button(QDialogButtonBox::Apply)->setEnabled(!saver_.Busy());
}

// Only pages flagged in changed_ are read back into the request, so with no edits the request
// carries no page and Save treats it as empty.
SaveRequest ConfiguratorSheet::ChangedPages() const {
    SaveRequest request;
    if (changed_[kCredentials]) {
        request.credentials = credentials_->Store();
    }
    if (changed_[kNetwork]) {
        request.network = network_->Store();
    }
    if (changed_[kSmtp]) {
        request.smtp = smtp_->Store();
    }
    if (changed_[kDatabase]) {
        request.database = database_->Store();
    }
    if (changed_[kTextFile]) {
        request.text_file = text_file_->Store();
    }
    if (changed_[kInitiator]) {
        request.initiator = initiator_->Store();
    }
    return request;
}

// OK saves with close_after set; the dialog then closes either at once when nothing changed or in
// SaveDone after a successful write.
void ConfiguratorSheet::accept() {
    Save(true);
}

void ConfiguratorSheet::reject() {
    if (saver_.Busy()) {
        return;  // the write is under way: its outcome must be seen
    }
    QDialog::reject();
}

// Refused while a save runs. The order is: collect edited pages, validate, lock the sheet, then
// write on the saver's worker.
void ConfiguratorSheet::Save(bool close_after) {
    if (saver_.Busy()) {
        return;
    }
    SaveRequest request = ChangedPages();
    // With no edits, OK simply closes and Apply does nothing.
    if (request.Empty()) {
        if (close_after) {
            QDialog::accept();
        }
        return;
    }
    // Validation runs before any worker starts; on an error nothing is written and changed_ is
    // kept so the user can correct the pages and try again.
    if (auto error = ValidateSaveRequest(request)) {
        ShowNotices({{std::string(kConfiguratorCaption), *error, platform::NoticeIcon::Error}},
                    this);
        return;
    }
    // The pages stay as they are until the write is done: an edit made meanwhile would
    // otherwise be marked saved without having been written.
    buttons_->setEnabled(false);
    tabs_->setEnabled(false);
    SetBusyText(tr("Saving..."));
    // The worker gets its own copy of the shared store pointer and the moved request, so it reads
    // no widget while it runs.
    saver_.Start([this, store = store_, request = std::move(request), close_after] {
        SaveOutcome outcome;
        ServerSettings reread;
        std::vector<platform::Notice> notices;
        // An exception from the write or the reread becomes a failed outcome with the exception
        // text, so the continuation always runs and always unlocks the sheet.
        try {
            outcome = SaveAllPages(*store, request);
            // The settings are reread only after a successful write, so settings_ ends up matching
            // the store; notices raised by the reread are shown after the save.
            if (outcome.saved) {
                reread = RereadServerSettings(*store, notices);
            }
        } catch (const std::exception& error) {
            outcome = {false, error.what()};
        }
        // The continuation captures the outcome, settings and notices by value; the worker's
        // locals are gone by the time it runs.
        return [this, outcome, reread, notices, close_after] {
            SaveDone(outcome, reread, notices, close_after);
        };
    });
}

// Runs on the sheet's thread. On failure changed_ and the Apply button's own state are left alone,
// so the same edits can be saved again.
void ConfiguratorSheet::SaveDone(const SaveOutcome& outcome, const ServerSettings& reread,
                                 const std::vector<platform::Notice>& notices, bool close_after) {
    buttons_->setEnabled(true);
    tabs_->setEnabled(true);
    SetBusyText({});
    if (!outcome.saved) {
        ShowNotices({SaveFailedNotice(outcome.error)}, this);
        emit SaveFinished(false);
        return;
    }
    // On success later tests use the settings as stored, and every page counts as unchanged again.
    settings_ = reread;
    changed_.fill(false);
    buttons_->button(QDialogButtonBox::Apply)->setEnabled(false);
    ShowNotices(notices, this);
    emit SaveFinished(true);
    // With OK the sheet closes only here, after a successful write.
    if (close_after) {
        QDialog::accept();
    }
}

// The box is opened with open() rather than exec(), deletes itself once closed, and emits Done on
// this sheet when it is dismissed.
void ConfiguratorSheet::ShowRestartNotice() {
    // Parentless: the sheet is closed by now.
    auto* box = new QMessageBox(QMessageBox::Information,
                                QString::fromStdString(std::string(kConfiguratorCaption)),
                                tr(kRestartNotice), QMessageBox::Ok);
    box->setObjectName(QStringLiteral("restartNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, &ConfiguratorSheet::Done);
    box->open();
}

void ConfiguratorSheet::SetBusyText(const QString& text) {
    status_->setText(text);
}

// The worker gets a copy of settings_ taken now, so a save finishing mid-test does not change what
// is tested. While a test runs, Start refuses and the request is dropped without a word, leaving
// the status text as it was.
void ConfiguratorSheet::RunTest(const QString& what, TestRun run) {
    const bool started = tests_.Start([this, settings = settings_, run = std::move(run)] {
        std::vector<platform::Notice> notices;
        try {
            notices = run(settings);
        } catch (const std::exception& error) {
            // A throwing test becomes a single error notice carrying the exception text, so the
            // continuation still runs and TestFinished is still raised.
            notices.push_back({std::string(kConfiguratorCaption),
                               std::string("The test failed: ") + error.what(),
                               platform::NoticeIcon::Error});
        }
        return [this, notices] {
            // The status label is shared with the saver: if a save started during the test, its
            // "Saving..." text is left in place.
            if (!saver_.Busy()) {
                SetBusyText({});
            }
            ShowNotices(notices, this);
            emit TestFinished();
        };
    });
    if (started) {
        SetBusyText(what);
    }
}

// Returns early while a test runs, so no dialog asks for input that RunTest would then refuse.
void ConfiguratorSheet::StartSmtpTest() {
    if (tests_.Busy()) {
        return;
    }
    auto* dialog = new SmtpTestDialog(this);
    dialog->setObjectName(QStringLiteral("smtpTestDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const std::string recipient = dialog->Text().toStdString();
        // The recipient and step limit are copied when the dialog is accepted, so the worker
        // touches neither the dialog nor the sheet's members.
        const auto limit = mail_step_limit_;
        RunTest(tr("Sending the test e-mail..."), [recipient, limit](const ServerSettings& s) {
            return RunSmtpTest(s, recipient, limit);
        });
    });
    dialog->open();
}

void ConfiguratorSheet::StartDomainTest() {
    if (tests_.Busy()) {
        return;
    }
    auto* dialog = new DomainTestDialog(this);
    dialog->setObjectName(QStringLiteral("domainTestDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const std::string user = dialog->Text().toStdString();
        RunTest(tr("Checking the group membership..."), [user](const ServerSettings& s) {
            // The single domain notice is wrapped in a vector to match RunTest's result type.
            return std::vector<platform::Notice>{RunDomainGroupTest(s, user)};
        });
    });
    dialog->open();
}

// The URL is the update site followed by the version file path. Start's result is ignored, so a
// request made while a check runs is dropped, and no status text is shown.
void ConfiguratorSheet::StartUpdateCheck() {
    const std::string url = update_site_ + std::string(kVersionFilePath);
    updates_.Start([this, url] {
        const UpdateVerdict verdict = CheckForUpdates(url);
        return [this, verdict] { ShowUpdateVerdict(verdict); };
    });
}

// Unreachable and Current each give one notice. Newer and Older share a Yes/No box that differs
// only in its text, and Yes opens the product page in the default browser.
void ConfiguratorSheet::ShowUpdateVerdict(UpdateVerdict verdict) {
    switch (verdict) {
        case UpdateVerdict::Unreachable:
            ShowNotices({{std::string(kUpdateErrorCaption), std::string(kUpdateConnectFailedText),
                          platform::NoticeIcon::Error}},
                        this);
            return;
        case UpdateVerdict::Current:
            ShowNotices({{std::string(kUpdateInfoCaption), std::string(kUpdateCurrentText),
                          platform::NoticeIcon::Information}},
                        this);
            return;
        case UpdateVerdict::Newer:
        case UpdateVerdict::Older:
            break;
    }
    QString text = QString::fromStdString(
        std::string(verdict == UpdateVerdict::Newer ? kUpdateNewerText : kUpdateBetaText));
    // Any CRLF breaks in the text become single newlines for the message box.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    auto* box = new QMessageBox(QMessageBox::Information,
                                QString::fromStdString(std::string(kUpdateInfoCaption)), text,
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("updateAnswerBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The product page URL is built before the box opens and is captured by value in the finished
    // handler.
    const QUrl page(QString::fromStdString(update_site_ + std::string(kProductPagePath)));
    connect(box, &QMessageBox::finished, this, [page](int result) {
        if (result == QMessageBox::Yes) {
            QDesktopServices::openUrl(page);
        }
    });
    box->open();
}

}  // namespace vorna::configurator

// The configurator's window: the pages in their fixed order over OK, Cancel and Apply.
// Apply writes the changed pages in one go on a worker and reports any failure; OK does
// the same and closes once the write succeeded. The connectivity tests run on a worker
// of their own, one at a time, on the settings as last read or saved.
#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/update_check.hpp"
#include "configurator/background_job.hpp"
#include "configurator/settings_save.hpp"
#include "configurator/start_settings.hpp"

class QDialogButtonBox;
class QLabel;
class QTabWidget;

namespace vorna::configurator {

class AboutPage;
class CredentialsPage;
class DatabasePage;
class InitiatorPage;
class NetworkPage;
class SmtpPage;
class TextFilePage;

inline constexpr const char* kSheetCaption = "Tarvel Software - VORNA Server Configurator";
inline constexpr const char* kRestartNotice =
    "The VORNA Server service must be restarted for any changes to take effect.";

class ConfiguratorSheet : public QDialog {
    Q_OBJECT

  public:
    enum Page { kCredentials, kNetwork, kSmtp, kDatabase, kTextFile, kInitiator, kAbout };
    static constexpr int kPageCount = 7;

    ConfiguratorSheet(std::shared_ptr<platform::RegistryStore> store, StartSettings start,
                      QWidget* parent = nullptr);
    ~ConfiguratorSheet() override;

    // How long each step of the SMTP test waits for the mail server.
    void SetMailStepLimit(std::chrono::milliseconds limit) { mail_step_limit_ = limit; }

    // The vendor's site the update check asks (its version file and product page).
    void SetUpdateSite(std::string site) { update_site_ = std::move(site); }

    // The settings the tests use: as read at start or after the last save.
    const ServerSettings& Settings() const { return settings_; }
    bool TestRunning() const { return tests_.Busy(); }
    bool Saving() const { return saver_.Busy(); }

  public slots:
    void accept() override;  // OK: save, then close
    void reject() override;  // Cancel: drop the edits

  signals:
    // The sheet closed and the restart notice was dismissed: the program ends.
    void Done();
    void TestFinished();
    void SaveFinished(bool saved);

  private:
    void BuildPages(const StartSettings& start);
    void MarkChanged(Page page);
    void Save(bool close_after);
    SaveRequest ChangedPages() const;
    void SaveDone(const SaveOutcome& outcome, const ServerSettings& reread,
                  const std::vector<platform::Notice>& notices, bool close_after);
    void SetBusyText(const QString& text);
    void ShowRestartNotice();

    using TestRun = std::function<std::vector<platform::Notice>(const ServerSettings&)>;
    void RunTest(const QString& what, TestRun run);
    void StartSmtpTest();
    void StartDomainTest();
    void StartUpdateCheck();
    void ShowUpdateVerdict(UpdateVerdict verdict);

    std::shared_ptr<platform::RegistryStore> store_;
    ServerSettings settings_;
    std::chrono::milliseconds mail_step_limit_{std::chrono::seconds(30)};
    std::string update_site_{kVendorWebAddress};
    std::array<bool, kPageCount> changed_{};

    QTabWidget* tabs_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    QLabel* status_ = nullptr;
    CredentialsPage* credentials_ = nullptr;
    NetworkPage* network_ = nullptr;
    SmtpPage* smtp_ = nullptr;
    DatabasePage* database_ = nullptr;
    TextFilePage* text_file_ = nullptr;
    InitiatorPage* initiator_ = nullptr;
    AboutPage* about_ = nullptr;

    // Last: the workers are joined before anything they report to goes.
    BackgroundJob tests_;
    BackgroundJob saver_;
    BackgroundJob updates_;
};

}  // namespace vorna::configurator

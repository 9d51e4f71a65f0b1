// vornaconfig's sheet and its connectivity tests, driven like a user on the offscreen
// platform against real peers: a SQLite settings store in a temporary folder, aiosmtpd,
// unixODBC with the SQLite driver, and (in the wrapped runs) pam_wrapper and
// nss_wrapper. Every page and every result box is saved as a PNG under the build tree.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>

#include "common/server_settings.hpp"
#include "configurator/configurator_sheet.hpp"
#include "configurator/initiator_settings.hpp"
#include "configurator/notice_boxes.hpp"
#include "configurator/settings_save.hpp"
#include "configurator/start_settings.hpp"
#include "tests/server/delivery_peers.hpp"
#include "tests/support/http_peer.hpp"
#include "tests/support/screenshot.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/widget_screenshot.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vorna;
using configurator::ConfiguratorSheet;
using test::delivery::OdbcSources;
using test::delivery::SmtpPeer;

// key path -> value name -> stored bytes
using StoreSnapshot = std::map<std::string, std::map<std::string, std::string>>;

// Key paths are held as std::string so they can index a StoreSnapshot and be passed to Put.
// Snapshot reads exactly these five keys and no others.
const std::string kServer(platform::kServerKey);
const std::string kDatabase(kDatabaseSettingsKey);
const std::string kSmtp(kSmtpSettingsKey);
const std::string kTextFile(kTextFileSettingsKey);
const std::string kInitiator(platform::kInitiatorKey);

// A failed save fails the running test, but QVERIFY2 returns only from this helper, so the
// caller's later steps still run.
void Screenshot(QWidget* widget, const QString& name) {
    QVERIFY2(test::SaveScreenshot(widget, "configurator", name), qPrintable(name));
}

// A control by its object name, below `root` (names are unique per page and dialog).
template <typename T>
T* FindControl(QWidget* root, const char* name) {
    // findChild searches all descendants, not just direct children, so a page or a dialog can be
    // passed as root.
    return root->findChild<T*>(QLatin1String(name));
}

// Select-all and Delete come first so the typed text replaces the old value instead of being added
// to it. Keys go through QTest events, so input validators and the change signals that mark a page
// as edited act as they would for a user. A null edit only records a failure and returns.
void Replace(QLineEdit* edit, const QString& text) {
    QVERIFY(edit);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// A listening socket that never accepts: connections complete, nothing is ever said.
class SilentServer {
  public:
    // The zeroed address leaves port 0, so bind takes any free loopback port and getsockname reads
    // back which one. Since listen alone lets the kernel complete connections into the backlog, a
    // client connects normally and then waits for a greeting that never comes. Any failed step
    // throws.
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    // Host and port in the form Seed stores as the mail server address.
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    int fd_ = -1;
    // Kept in host byte order after ntohs, ready for Address.
    std::uint16_t port_ = 0;
};

}  // namespace

// QtTest runs each private slot as one test, with init before and cleanup after it. It feeds a
// slot the rows of the *_data slot of the same name. Every test builds its own store in a fresh
// folder, so tests share no stored values.
class ConfiguratorTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void portCheck_data();
    void portCheck();
    void initiatorLists();

    void everyPageInOrder();
    void seededValuesShown();
    void okWritesTheExactValues();
    void applyThenCancel();
    void onlyChangedPagesAreWritten_data();
    void onlyChangedPagesAreWritten();
    void enablingRules();
    void folderChooser();
    void badPortsRefused_data();
    void badPortsRefused();
    void failedWriteLeavesTheStoreAsItWas();
    void readOnlyStore();
    void storeThatCannotBeOpened();

    void smtpTestUsesTheSavedServer();
    void smtpRefusedRecipient();
    void smtpSilentServerKeepsTheWindowResponsive();
    void databaseTest_data();
    void databaseTest();
    void textFileTest_data();
    void textFileTest();
    void textFileAccount_data();
    void textFileAccount();
    void domainGroup_data();
    void domainGroup();
    void updateCheck_data();
    void updateCheck();

  private:
    void Seed(const std::string& smtp_address = "127.0.0.1:25");
    void Put(const std::string& key, const std::string& name, const std::string& value);
    StoreSnapshot Snapshot() const;
    std::string Stored(const std::string& key, const std::string& name) const;
    void OpenSheet();
    QWidget* Page(ConfiguratorSheet::Page page);
    QPushButton* Button(QDialogButtonBox::StandardButton which);
    QMessageBox* WaitForBox();
    void CloseBox(QMessageBox* box);
    void ExpectRestartNotice(const QString& screenshot);
    void ExpectBox(const QString& caption, const QString& text_part, QMessageBox::Icon icon,
                   const QString& screenshot);
    void SubmitDialog(const char* name, const char* edit_name, const char* submit,
                      const QString& text, const QString& screenshot);
    void ClickTest(ConfiguratorSheet::Page page);

    // Fresh temporary folder per test. It holds the store file, the text output folder and
    // whatever a test writes.
    std::unique_ptr<test::TempDir> dir_;
    // Points VORNA_STORE at vorna.db in that folder while the test runs. It is reset before the
    // folder goes.
    std::unique_ptr<test::ScopedEnv> store_env_;
    // Shared with the sheet, which keeps its own reference; readOnlyStore resets and reopens it.
    std::shared_ptr<platform::RegistryStore> store_;
    // Created only by OpenSheet; tests that never open a sheet leave it null.
    std::unique_ptr<ConfiguratorSheet> sheet_;
};

// The variable is set before OpenDefault runs, so the store opened there is the test's own file in
// the fresh folder.
void ConfiguratorTest::init() {
    dir_ = std::make_unique<test::TempDir>();
    store_env_ =
        std::make_unique<test::ScopedEnv>("VORNA_STORE", (dir_->Path() / "vorna.db").string());
    store_ = platform::RegistryStore::OpenDefault();
}

// Other top-level windows, such as notice boxes or test dialogs left open by a failed check, are
// closed first. Then members go in reverse order of creation: the sheet before the store it
// shares, and the variable before the folder its value names.
void ConfiguratorTest::cleanup() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget != sheet_.get()) {
            widget->close();
        }
    }
    sheet_.reset();
    store_.reset();
    store_env_.reset();
    dir_.reset();
}

// A key that cannot be opened, or a value that cannot be written, fails the test with the value's
// name. The test body still continues, because QVERIFY2 returns only from Put.
void ConfiguratorTest::Put(const std::string& key, const std::string& name,
                           const std::string& value) {
    auto opened = store_->OpenKey(key);
    QVERIFY2(opened && opened->Write(name, value), name.c_str());
}

// Writes a full set of values across all five keys, so every page has something stored to show.
// The output folder is created first because FilePath names it and the text-file tests write into
// it. smtp_address lets a test aim the mail settings at a local peer.
void ConfiguratorTest::Seed(const std::string& smtp_address) {
    fs::create_directories(dir_->Path() / "out");
    for (const auto& [key, name, value] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {kServer, "Server Port", "15300"},
             {kServer, "Debug", "0"},
             {kServer, "SenderUsername", "sender"},
             {kServer, "SenderPassword", "sender-pw"},
             {kServer, "TCP TickleTime", "900000"},
             {kServer, "EnableDomainAuthentication", "1"},
             {kServer, "DomainSecurityGroup", "VORNA Managers"},
             {kServer, "DomainName", "corp.example"},
             {kDatabase, "Password", "db-pw"},
             {kDatabase, "Username", "db-user"},
             {kDatabase, "TableName", OdbcSources::kTable},
             {kDatabase, "DatabaseName", "ODBC"},
             {kDatabase, "ServerAddress", "db.example"},
             {kDatabase, "ServerPort", "3306"},
             {kDatabase, "DSN", OdbcSources::kThree},
             {kDatabase, "DatabaseType", "MySQL"},
             {kDatabase, "DatabaseConnection", "ODBC"},
             {kSmtp, "Server Address", smtp_address},
             {kSmtp, "From Address", "alerts@example.org"},
             {kSmtp, "Subject Line", "Emergency"},
             {kSmtp, "MaxRecipientsPerMessage", "1"},
             {kTextFile, "EnableTextFileOutput", "1"},
             {kTextFile, "CredentialsRequired", "0"},
             {kTextFile, "FilePath", (dir_->Path() / "out").string()},
             {kTextFile, "Domain", "corp.example"},
             {kTextFile, "Username", "alice"},
             {kTextFile, "Password", "alice-pw"},
             {kInitiator, "AllowClientDismiss", "0"},
             {kInitiator, "JoyButton", "JOYBUTTON3"},
             {kInitiator, "AlertLevel", "4"},
             {kInitiator, "AlertSound", "2"},
             {kInitiator, "AlertMessage", "Fire in hall B"},
             {kInitiator, "AlertTime", "300"},
             {kInitiator, "Username", "init"},
             {kInitiator, "Password", "init-pw"},
             {kInitiator, "ServerName1", "vorna.example"},
             {kInitiator, "ServerPort1", "15300"},
         }) {
        Put(key, name, value);
    }
}

// What another process sees: a connection of its own to the same file.
StoreSnapshot ConfiguratorTest::Snapshot() const {
    StoreSnapshot snapshot;
    // A separate connection on the same path shows only what has reached the file, not what the
    // sheet's own connection may hold inside an unfinished transaction.
    auto other = platform::RegistryStore::Open(store_->Path());
    for (const std::string& key : {kServer, kDatabase, kSmtp, kTextFile, kInitiator}) {
        auto opened = other->OpenKey(key, platform::RegistryAccess::Read);
        // A key that cannot be opened for reading is skipped, so a deleted key leaves no entry at
        // all rather than an empty one.
        if (!opened) {
            continue;
        }
        for (const auto& value : opened->Values()) {
            snapshot[key][value.name] = value.data;
        }
    }
    return snapshot;
}

// operator[] on the fresh snapshot yields an empty string for a missing key or value, so a missing
// value reads the same as one stored empty.
std::string ConfiguratorTest::Stored(const std::string& key, const std::string& name) const {
    return Snapshot()[key][name];
}

// The start settings are read from the store here, once, so every Put a test needs must come
// before OpenSheet. The fixed size keeps screenshots the same size from run to run.
void ConfiguratorTest::OpenSheet() {
    sheet_ = std::make_unique<ConfiguratorSheet>(store_, configurator::ReadStartSettings(*store_));
    sheet_->resize(560, 640);
    sheet_->show();
}

// Switching the tab makes the page the one on screen, which screenshots and isVisible checks
// depend on. The index is the Page value itself, so the enum order is the tab order.
QWidget* ConfiguratorTest::Page(ConfiguratorSheet::Page page) {
    auto* tabs = sheet_->findChild<QTabWidget*>(QStringLiteral("sheetTabs"));
    tabs->setCurrentIndex(page);
    return tabs->widget(page);
}

// The sheet's own OK, Apply and Cancel buttons, found through the button box's object name.
QPushButton* ConfiguratorTest::Button(QDialogButtonBox::StandardButton which) {
    return sheet_->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(which);
}

// Polls every top-level widget for up to 20 seconds for a visible message box named noticeBox.
// This leaves room for tests that wait on network peers, such as the 1.5-second mail step limit.
// Returns null on timeout so the caller can say which box never came.
QMessageBox* ConfiguratorTest::WaitForBox() {
    QMessageBox* found = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box && box->objectName() == QLatin1String("noticeBox") && box->isVisible()) {
                    found = box;
                    return true;
                }
            }
            return false;
        },
        20'000);
    return shown ? found : nullptr;
}

// The box is expected to delete itself once dismissed. Waiting for the QPointer to clear makes
// sure it is gone before the next WaitForBox, which could otherwise find the same box again.
void ConfiguratorTest::CloseBox(QMessageBox* box) {
    QPointer<QMessageBox> guard(box);
    box->button(QMessageBox::Ok)->click();
    QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }));
}

// After the sheet closed: the restart notice, and once it is dismissed, the end.
void ConfiguratorTest::ExpectRestartNotice(const QString& screenshot) {
    // The spy is made before the notice is touched. Done must not have fired while the notice is
    // shown (count 0) and must fire once on dismissal (count 1).
    QSignalSpy done(sheet_.get(), &ConfiguratorSheet::Done);
    QMessageBox* box = nullptr;
    QVERIFY(QTest::qWaitFor([&] {
        // The restart notice is matched by its own object name rather than noticeBox, so
        // WaitForBox never returns it.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("restartNotice") && widget->isVisible()) {
                box = qobject_cast<QMessageBox*>(widget);
            }
        }
        return box != nullptr;
    }));
    QCOMPARE(box->windowTitle(), QStringLiteral("VORNA Server Configurator"));
    QCOMPARE(box->text(), QStringLiteral("The VORNA Server service must be restarted for any "
                                         "changes to take effect."));
    QCOMPARE(box->icon(), QMessageBox::Information);
    Screenshot(box, screenshot);
    QCOMPARE(done.count(), 0);
    CloseBox(box);
    QCOMPARE(done.count(), 1);
}

// text_part is matched as a substring, so a caller can pass only a reply code or a key fragment.
// CloseBox at the end leaves no box behind for the next check.
void ConfiguratorTest::ExpectBox(const QString& caption, const QString& text_part,
                                 QMessageBox::Icon icon, const QString& screenshot) {
    QMessageBox* box = WaitForBox();
    QVERIFY2(box, qPrintable("no box for " + screenshot));
    QCOMPARE(box->windowTitle(), caption);
    QVERIFY2(box->text().contains(text_part), qPrintable(box->text()));
    QCOMPARE(box->icon(), icon);
    Screenshot(box, screenshot);
    CloseBox(box);
}

// name is the dialog's object name below the sheet. edit_name and submit are looked up only inside
// that dialog, so a dialog button may share a name with a page's button. The text is typed after
// whatever the edit holds, and the screenshot is taken before submitting so it shows the typed
// value.
void ConfiguratorTest::SubmitDialog(const char* name, const char* edit_name, const char* submit,
                                    const QString& text, const QString& screenshot) {
    QDialog* dialog = nullptr;
    QVERIFY(QTest::qWaitFor([&] {
        dialog = sheet_->findChild<QDialog*>(QLatin1String(name));
        return dialog && dialog->isVisible();
    }));
    auto* edit = FindControl<QLineEdit>(dialog, edit_name);
    QVERIFY(edit);
    QTest::keyClicks(edit, text);
    Screenshot(dialog, screenshot);
    FindControl<QPushButton>(dialog, submit)->click();
}

// The button must be enabled; a disabled one fails the check and is not clicked.
void ConfiguratorTest::ClickTest(ConfiguratorSheet::Page page) {
    auto* button = FindControl<QPushButton>(Page(page), "testButton");
    QVERIFY(button && button->isEnabled());
    button->click();
}

// ---------------------------------------------------------------------------------------

void ConfiguratorTest::portCheck_data() {
    // Accepted ports run from 1 to 65535. Zero, anything above, empty text, a six-digit number and
    // a sign are refused.
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("1") << "1" << true;
    QTest::newRow("15202") << "15202" << true;
    QTest::newRow("65535") << "65535" << true;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("65536") << "65536" << false;
    QTest::newRow("70000") << "70000" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("999999") << "999999" << false;
    QTest::newRow("sign") << "-1" << false;
}

void ConfiguratorTest::portCheck() {
    QFETCH(QString, port);
    QFETCH(bool, accepted);
    // CheckPort returns a value only when it refuses the text, hence the negation.
    QCOMPARE(!configurator::CheckPort(port.toStdString()).has_value(), accepted);
}

// Each list maps a combo index to a stored value and back. The loops check that every level from 0
// to 5 and every sound from -1 to 5 round-trips through its index.
void ConfiguratorTest::initiatorLists() {
    using namespace configurator;
    // Red is first in the level list and level 5; Test is last and level 0.
    QCOMPARE(AlertLevelFromIndex(0), 5);
    QCOMPARE(AlertLevelFromIndex(5), 0);
    // Sound index 0 stands for -1, index 1 for sound 5 and index 6 for sound 0.
    QCOMPARE(AlertSoundFromIndex(0), -1);
    QCOMPARE(AlertSoundFromIndex(1), 5);
    QCOMPARE(AlertSoundFromIndex(6), 0);
    for (int level = 0; level <= 5; ++level) {
        QCOMPARE(AlertLevelFromIndex(IndexOfAlertLevel(level)), level);
    }
    for (int sound = -1; sound <= 5; ++sound) {
        QCOMPARE(AlertSoundFromIndex(IndexOfAlertSound(sound)), sound);
    }
    // JOYBUTTON1 gives index 0 and JOYBUTTON10 index 9. A zero or an eleven, a missing number,
    // lower case and trailing text all give no index.
    QCOMPARE(IndexOfJoyButton("JOYBUTTON1"), std::optional<int>(0));
    QCOMPARE(IndexOfJoyButton("JOYBUTTON10"), std::optional<int>(9));
    for (const char* bad :
         {"JOYBUTTON0", "JOYBUTTON11", "JOYBUTTON", "joybutton1", "JOYBUTTON01x"}) {
        QVERIFY2(!IndexOfJoyButton(bad), bad);
    }
}

// The sheet opens on the Text File page, not the first tab, and with nothing edited Apply stays
// disabled. Each of the seven tabs is then shown and saved as its own screenshot, named by index
// and title.
void ConfiguratorTest::everyPageInOrder() {
    Seed();
    OpenSheet();
    QCOMPARE(sheet_->windowTitle(), QStringLiteral("Tarvel Software - VORNA Server Configurator"));
    auto* tabs = sheet_->findChild<QTabWidget*>(QStringLiteral("sheetTabs"));
    QVERIFY(tabs);
    QCOMPARE(tabs->currentIndex(), int(ConfiguratorSheet::kTextFile));
    const QStringList titles = {
        "Credentials",        "Network",   "SMTP Settings", "Database Settings",
        "Text File Settings", "Initiator", "About"};
    QCOMPARE(tabs->count(), titles.size());
    // Nothing changed yet: Apply stays off.
    QVERIFY(!Button(QDialogButtonBox::Apply)->isEnabled());
    Screenshot(sheet_.get(), "sheet_opens_on_text_file");
    for (int i = 0; i < tabs->count(); ++i) {
        QCOMPARE(tabs->tabText(i), titles[i]);
        tabs->setCurrentIndex(i);
        Screenshot(sheet_.get(), QStringLiteral("page_%1_%2").arg(i).arg(titles[i]));
    }
    auto* version = FindControl<QLabel>(Page(ConfiguratorSheet::kAbout), "versionLabel");
    QVERIFY(version);
    QCOMPARE(version->text(), QStringLiteral("Version: 2.9"));
}

// Every control is checked against the value Seed stored, so a page that shows a default instead
// of the stored value fails here.
void ConfiguratorTest::seededValuesShown() {
    Seed();
    OpenSheet();
    // A missing control yields "<missing>", so the comparison fails with a readable value instead
    // of dereferencing null.
    auto text = [&](ConfiguratorSheet::Page page, const char* name) {
        auto* edit = FindControl<QLineEdit>(Page(page), name);
        return edit ? edit->text() : QStringLiteral("<missing>");
    };
    using P = ConfiguratorSheet;
    QCOMPARE(text(P::kCredentials, "userNameEdit"), QStringLiteral("sender"));
    QCOMPARE(text(P::kCredentials, "passwordEdit"), QStringLiteral("sender-pw"));
    QCOMPARE(text(P::kCredentials, "domainNameEdit"), QStringLiteral("corp.example"));
    QCOMPARE(text(P::kCredentials, "groupNameEdit"), QStringLiteral("VORNA Managers"));
    QVERIFY(FindControl<QCheckBox>(Page(P::kCredentials), "enableNetworkAuthCheck")->isChecked());
    QCOMPARE(text(P::kNetwork, "tcpPortEdit"), QStringLiteral("15300"));
    QCOMPARE(text(P::kSmtp, "smtpServerEdit"), QStringLiteral("127.0.0.1:25"));
    QCOMPARE(text(P::kSmtp, "fromAddressEdit"), QStringLiteral("alerts@example.org"));
    QCOMPARE(text(P::kSmtp, "subjectLineEdit"), QStringLiteral("Emergency"));
    QCOMPARE(text(P::kSmtp, "maxRecipientsEdit"), QStringLiteral("1"));
    QCOMPARE(FindControl<QComboBox>(Page(P::kDatabase), "connectionCombo")->currentText(),
             QStringLiteral("ODBC"));
    QCOMPARE(FindControl<QComboBox>(Page(P::kDatabase), "serverTypeCombo")->currentText(),
             QStringLiteral("MySQL"));
    QCOMPARE(text(P::kDatabase, "dsnEdit"), QString(OdbcSources::kThree));
    QCOMPARE(text(P::kDatabase, "dbUsernameEdit"), QStringLiteral("db-user"));
    QCOMPARE(text(P::kDatabase, "dbPasswordEdit"), QStringLiteral("db-pw"));
    QCOMPARE(text(P::kDatabase, "tableNameEdit"), QString(OdbcSources::kTable));
    QVERIFY(FindControl<QCheckBox>(Page(P::kTextFile), "enableTextFileCheck")->isChecked());
    QVERIFY(!FindControl<QCheckBox>(Page(P::kTextFile), "credentialsRequiredCheck")->isChecked());
    QCOMPARE(text(P::kTextFile, "storagePathEdit"),
             QString::fromStdString((dir_->Path() / "out").string()));
    QCOMPARE(text(P::kTextFile, "storageDomainEdit"), QStringLiteral("corp.example"));
    QCOMPARE(text(P::kTextFile, "storageUsernameEdit"), QStringLiteral("alice"));
    QCOMPARE(text(P::kTextFile, "storagePasswordEdit"), QStringLiteral("alice-pw"));
    // The initiator page shows what is stored, not its defaults.
    QWidget* initiator = Page(P::kInitiator);
    QCOMPARE(FindControl<QComboBox>(initiator, "buttonCombo")->currentText(),
             QStringLiteral("JOYBUTTON3"));
    // Stored level 4 shows as Orange and stored sound 2 as Green Alert Sound. A stored time of 300
    // leaves the default-time box unchecked and the time field enabled.
    QCOMPARE(FindControl<QComboBox>(initiator, "alertLevelCombo")->currentText(),
             QStringLiteral("Orange"));
    QCOMPARE(FindControl<QComboBox>(initiator, "alertSoundCombo")->currentText(),
             QStringLiteral("Green Alert Sound"));
    QCOMPARE(FindControl<QPlainTextEdit>(initiator, "alertMessageEdit")->toPlainText(),
             QStringLiteral("Fire in hall B"));
    QVERIFY(!FindControl<QCheckBox>(initiator, "useDefaultTimeCheck")->isChecked());
    QCOMPARE(text(P::kInitiator, "autoDismissEdit"), QStringLiteral("300"));
    QVERIFY(FindControl<QLineEdit>(initiator, "autoDismissEdit")->isEnabled());
    QVERIFY(!FindControl<QCheckBox>(initiator, "allowDismissCheck")->isChecked());
    QCOMPARE(text(P::kInitiator, "initiatorUserEdit"), QStringLiteral("init"));
    QCOMPARE(text(P::kInitiator, "initiatorPasswordEdit"), QStringLiteral("init-pw"));
    QCOMPARE(text(P::kInitiator, "initiatorServerEdit"), QStringLiteral("vorna.example"));
    QCOMPARE(text(P::kInitiator, "initiatorPortEdit"), QStringLiteral("15300"));
    Screenshot(sheet_.get(), "initiator_shows_stored_values");
}

// Edits every page as a user would and presses OK. The store must then equal the snapshot from
// before with exactly the listed values changed, so values no page shows (the database's address
// and port, Debug, TCP TickleTime) must survive untouched.
void ConfiguratorTest::okWritesTheExactValues() {
    Seed();
    OpenSheet();
    using P = ConfiguratorSheet;
    QWidget* credentials = Page(P::kCredentials);
    Replace(FindControl<QLineEdit>(credentials, "userNameEdit"), "operator");
    Replace(FindControl<QLineEdit>(credentials, "passwordEdit"), "new-pw");
    Replace(FindControl<QLineEdit>(credentials, "domainNameEdit"), "other.example");
    Replace(FindControl<QLineEdit>(credentials, "groupNameEdit"), "Alerters");
    Replace(FindControl<QLineEdit>(Page(P::kNetwork), "tcpPortEdit"), "16000");
    QWidget* smtp = Page(P::kSmtp);
    Replace(FindControl<QLineEdit>(smtp, "smtpServerEdit"), "mail.example.org");
    Replace(FindControl<QLineEdit>(smtp, "fromAddressEdit"), "vorna@example.org");
    Replace(FindControl<QLineEdit>(smtp, "subjectLineEdit"), "Alert!");
    QWidget* database = Page(P::kDatabase);
    // Down from the seeded MySQL selects MS SQL, the value expected below.
    QTest::keyClick(FindControl<QComboBox>(database, "serverTypeCombo"), Qt::Key_Down);
    // The connection combo is editable. The text typed into it is stored both as
    // DatabaseConnection and as DatabaseName.
    Replace(FindControl<QComboBox>(database, "connectionCombo")->lineEdit(), "Addresses");
    Replace(FindControl<QLineEdit>(database, "dsnEdit"), "dsn2");
    Replace(FindControl<QLineEdit>(database, "dbUsernameEdit"), "u2");
    Replace(FindControl<QLineEdit>(database, "dbPasswordEdit"), "p2");
    Replace(FindControl<QLineEdit>(database, "tableNameEdit"), "t2");
    QWidget* text_file = Page(P::kTextFile);
    FindControl<QCheckBox>(text_file, "credentialsRequiredCheck")->click();
    Replace(FindControl<QLineEdit>(text_file, "storagePathEdit"), "/srv/alerts");
    Replace(FindControl<QLineEdit>(text_file, "storageDomainEdit"), "files.example");
    Replace(FindControl<QLineEdit>(text_file, "storageUsernameEdit"), "writer");
    Replace(FindControl<QLineEdit>(text_file, "storagePasswordEdit"), "writer-pw");
    QWidget* initiator = Page(P::kInitiator);
    // Down from JOYBUTTON3 selects JOYBUTTON4.
    QTest::keyClick(FindControl<QComboBox>(initiator, "buttonCombo"), Qt::Key_Down);
    // Choosing a level picks the sound of its colour.
    QTest::keyClick(FindControl<QComboBox>(initiator, "alertLevelCombo"), Qt::Key_Up);
    // Up from Orange reaches the level stored as 5, and the sound follows to Red Alert Sound,
    // which is also stored as 5.
    QCOMPARE(FindControl<QComboBox>(initiator, "alertSoundCombo")->currentText(),
             QStringLiteral("Red Alert Sound"));
    auto* message = FindControl<QPlainTextEdit>(initiator, "alertMessageEdit");
    // selectAll, then typing, replaces the whole seeded message.
    message->selectAll();
    QTest::keyClicks(message, "Evacuate");
    FindControl<QCheckBox>(initiator, "allowDismissCheck")->click();
    // Checking the default-time box resets the field to 120 and locks it, so 120 is stored even
    // though 300 was shown.
    FindControl<QCheckBox>(initiator, "useDefaultTimeCheck")->click();
    QCOMPARE(FindControl<QLineEdit>(initiator, "autoDismissEdit")->text(), QStringLiteral("120"));
    QVERIFY(!FindControl<QLineEdit>(initiator, "autoDismissEdit")->isEnabled());
    Replace(FindControl<QLineEdit>(initiator, "initiatorUserEdit"), "joy");
    Replace(FindControl<QLineEdit>(initiator, "initiatorPasswordEdit"), "joy-pw");
    Replace(FindControl<QLineEdit>(initiator, "initiatorServerEdit"), "10.0.0.9");
    Replace(FindControl<QLineEdit>(initiator, "initiatorPortEdit"), "50911");
    Screenshot(sheet_.get(), "initiator_edited");
    QVERIFY(Button(QDialogButtonBox::Apply)->isEnabled());

    const StoreSnapshot before = Snapshot();
    // The spy must exist before the click, since finished can fire during it.
    QSignalSpy finished(sheet_.get(), &QDialog::finished);
    Button(QDialogButtonBox::Ok)->click();
    QVERIFY(QTest::qWaitFor([&] { return finished.count() == 1; }));
    QCOMPARE(sheet_->result(), int(QDialog::Accepted));
    ExpectRestartNotice("restart_notice_after_ok");

    // Values shown but not changed, such as MaxRecipientsPerMessage and
    // EnableDomainAuthentication, are listed with their seeded values. They may be rewritten but
    // must not differ.
    StoreSnapshot expected = before;
    for (const auto& [key, name, value] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {kServer, "SenderUsername", "operator"},
             {kServer, "SenderPassword", "new-pw"},
             {kServer, "EnableDomainAuthentication", "1"},
             {kServer, "DomainName", "other.example"},
             {kServer, "DomainSecurityGroup", "Alerters"},
             {kServer, "Server Port", "16000"},
             {kSmtp, "Server Address", "mail.example.org"},
             {kSmtp, "From Address", "vorna@example.org"},
             {kSmtp, "Subject Line", "Alert!"},
             {kSmtp, "MaxRecipientsPerMessage", "1"},
             {kDatabase, "DatabaseType", "MS SQL"},
             {kDatabase, "DatabaseName", "Addresses"},
             {kDatabase, "DatabaseConnection", "Addresses"},
             {kDatabase, "DSN", "dsn2"},
             {kDatabase, "Username", "u2"},
             {kDatabase, "Password", "p2"},
             {kDatabase, "TableName", "t2"},
             {kTextFile, "EnableTextFileOutput", "1"},
             {kTextFile, "CredentialsRequired", "1"},
             {kTextFile, "FilePath", "/srv/alerts"},
             {kTextFile, "Domain", "files.example"},
             {kTextFile, "Username", "writer"},
             {kTextFile, "Password", "writer-pw"},
             {kInitiator, "JoyButton", "JOYBUTTON4"},
             {kInitiator, "AlertLevel", "5"},
             {kInitiator, "AlertSound", "5"},
             {kInitiator, "AlertMessage", "Evacuate"},
             {kInitiator, "AllowClientDismiss", "1"},
             {kInitiator, "AlertTime", "120"},
             {kInitiator, "Username", "joy"},
             {kInitiator, "Password", "joy-pw"},
             {kInitiator, "ServerName1", "10.0.0.9"},
             {kInitiator, "ServerPort1", "50911"},
         }) {
        expected[key][name] = value;
    }
    QCOMPARE(Snapshot(), expected);
}

// Apply writes, reports SaveFinished(true), turns itself off, and makes the saved values the ones
// the sheet's tests use. A later Cancel, after edits on five pages, writes nothing more yet still
// shows the restart notice.
void ConfiguratorTest::applyThenCancel() {
    Seed();
    OpenSheet();
    Replace(FindControl<QLineEdit>(Page(ConfiguratorSheet::kSmtp), "subjectLineEdit"), "Applied");
    QSignalSpy saved(sheet_.get(), &ConfiguratorSheet::SaveFinished);
    Button(QDialogButtonBox::Apply)->click();
    QVERIFY(QTest::qWaitFor([&] { return saved.count() == 1; }));
    QCOMPARE(saved.at(0).at(0).toBool(), true);
    QVERIFY(!Button(QDialogButtonBox::Apply)->isEnabled());
    QCOMPARE(Stored(kSmtp, "Subject Line"), std::string("Applied"));
    // The tests use the saved values from now on.
    QCOMPARE(sheet_->Settings().smtp.subject_line, std::string("Applied"));

    // Edits on every page, then Cancel: nothing more is written.
    const StoreSnapshot before = Snapshot();
    Replace(FindControl<QLineEdit>(Page(ConfiguratorSheet::kSmtp), "subjectLineEdit"), "Dropped");
    Replace(FindControl<QLineEdit>(Page(ConfiguratorSheet::kNetwork), "tcpPortEdit"), "1");
    Replace(FindControl<QLineEdit>(Page(ConfiguratorSheet::kCredentials), "userNameEdit"), "x");
    FindControl<QCheckBox>(Page(ConfiguratorSheet::kTextFile), "enableTextFileCheck")->click();
    Replace(FindControl<QLineEdit>(Page(ConfiguratorSheet::kInitiator), "initiatorUserEdit"), "x");
    Button(QDialogButtonBox::Cancel)->click();
    // No wait is needed here: Cancel closes the sheet during the click.
    QCOMPARE(sheet_->result(), int(QDialog::Rejected));
    QVERIFY(!sheet_->isVisible());
    ExpectRestartNotice("restart_notice_after_cancel");
    QCOMPARE(Snapshot(), before);
}

// -1 and -2 are row codes outside the Page values. They pick variants of the credentials and
// initiator cases in the switch below.
void ConfiguratorTest::onlyChangedPagesAreWritten_data() {
    QTest::addColumn<int>("page");
    QTest::newRow("credentials") << int(ConfiguratorSheet::kCredentials);
    QTest::newRow("credentials-domain-off") << -1;
    QTest::newRow("network") << int(ConfiguratorSheet::kNetwork);
    QTest::newRow("smtp") << int(ConfiguratorSheet::kSmtp);
    QTest::newRow("database") << int(ConfiguratorSheet::kDatabase);
    QTest::newRow("text-file-off") << int(ConfiguratorSheet::kTextFile);
    QTest::newRow("initiator") << int(ConfiguratorSheet::kInitiator);
    QTest::newRow("initiator-message") << -2;
}

// One page edited: its values change, every other stored byte stays as it was (also the
// values the edited page does not show, such as the database's server address).
void ConfiguratorTest::onlyChangedPagesAreWritten() {
    QFETCH(int, page);
    Seed();
    OpenSheet();
    // The expectation starts as the full store, and each case adds only the values its edit should
    // change.
    StoreSnapshot expected = Snapshot();
    using P = ConfiguratorSheet;
    switch (page) {
        case P::kCredentials:
            Replace(FindControl<QLineEdit>(Page(P::kCredentials), "userNameEdit"), "someone");
            expected[kServer]["SenderUsername"] = "someone";
            break;
        case -1:
            // Off: "0" is written and the domain values stay as stored.
            FindControl<QCheckBox>(Page(P::kCredentials), "enableNetworkAuthCheck")->click();
            QVERIFY(!FindControl<QLineEdit>(Page(P::kCredentials), "domainNameEdit")->isEnabled());
            expected[kServer]["EnableDomainAuthentication"] = "0";
            break;
        case P::kNetwork:
            Replace(FindControl<QLineEdit>(Page(P::kNetwork), "tcpPortEdit"), "65535");
            expected[kServer]["Server Port"] = "65535";
            break;
        case P::kSmtp:
            Replace(FindControl<QLineEdit>(Page(P::kSmtp), "fromAddressEdit"), "x@example.org");
            expected[kSmtp]["From Address"] = "x@example.org";
            break;
        case P::kDatabase:
            Replace(FindControl<QLineEdit>(Page(P::kDatabase), "tableNameEdit"), "staff");
            expected[kDatabase]["TableName"] = "staff";
            break;
        case P::kTextFile:
            // Off: the path and the account stay as stored.
            FindControl<QCheckBox>(Page(P::kTextFile), "enableTextFileCheck")->click();
            QVERIFY(!FindControl<QLineEdit>(Page(P::kTextFile), "storagePathEdit")->isEnabled());
            expected[kTextFile]["EnableTextFileOutput"] = "0";
            break;
        case P::kInitiator:
            Replace(FindControl<QLineEdit>(Page(P::kInitiator), "initiatorServerEdit"),
                    "other.example");
            expected[kInitiator]["ServerName1"] = "other.example";
            break;
        case -2: {
            // Typing the alert text alone marks the page: every initiator value is written,
            // the others as they were shown.
            auto* message = FindControl<QPlainTextEdit>(Page(P::kInitiator), "alertMessageEdit");
            message->moveCursor(QTextCursor::End);
            QTest::keyClicks(message, " now");
            expected[kInitiator]["AlertMessage"] = "Fire in hall B now";
            break;
        }
    }
    QSignalSpy finished(sheet_.get(), &QDialog::finished);
    Button(QDialogButtonBox::Ok)->click();
    QVERIFY(QTest::qWaitFor([&] { return finished.count() == 1; }));
    // Comparing the whole store catches a write to any key the case did not expect, including a
    // shown value whose text differs from its stored bytes.
    QCOMPARE(Snapshot(), expected);
}

// Seeds domain authentication and text output off but the account check on. Turning output on must
// therefore also enable the account fields, and the account check then switches only those three
// off.
void ConfiguratorTest::enablingRules() {
    Seed();
    Put(kServer, "EnableDomainAuthentication", "0");
    Put(kTextFile, "EnableTextFileOutput", "0");
    Put(kTextFile, "CredentialsRequired", "1");
    OpenSheet();
    using P = ConfiguratorSheet;
    QWidget* credentials = Page(P::kCredentials);
    auto* domain_box = FindControl<QCheckBox>(credentials, "enableNetworkAuthCheck");
    QVERIFY(!domain_box->isChecked());
    for (const char* name : {"domainNameEdit", "groupNameEdit"}) {
        QVERIFY2(!FindControl<QLineEdit>(credentials, name)->isEnabled(), name);
    }
    // The page's test button follows the domain check too: off here, on after the click.
    QVERIFY(!FindControl<QPushButton>(credentials, "testButton")->isEnabled());
    Screenshot(sheet_.get(), "credentials_domain_off");
    domain_box->click();
    for (const char* name : {"domainNameEdit", "groupNameEdit"}) {
        QVERIFY2(FindControl<QLineEdit>(credentials, name)->isEnabled(), name);
    }
    QVERIFY(FindControl<QPushButton>(credentials, "testButton")->isEnabled());

    QWidget* text_file = Page(P::kTextFile);
    auto* output = FindControl<QCheckBox>(text_file, "enableTextFileCheck");
    auto* account = FindControl<QCheckBox>(text_file, "credentialsRequiredCheck");
    auto enabled = [&](const char* name) {
        return FindControl<QWidget>(text_file, name)->isEnabled();
    };
    // every lists all controls that output off must lock, the account check itself included.
    const auto every = {"storagePathEdit",   "browseButton",        "credentialsRequiredCheck",
                        "storageDomainEdit", "storageUsernameEdit", "storagePasswordEdit",
                        "testButton"};
    const auto account_fields = {"storageDomainEdit", "storageUsernameEdit", "storagePasswordEdit"};
    for (const char* name : every) {
        QVERIFY2(!enabled(name), name);
    }
    Screenshot(sheet_.get(), "text_file_output_off");
    output->click();
    for (const char* name : every) {
        QVERIFY2(enabled(name), name);
    }
    // The account check was seeded on, so this click turns it off.
    account->click();
    for (const char* name : account_fields) {
        QVERIFY2(!enabled(name), name);
    }
    QVERIFY(enabled("storagePathEdit"));

    // On the SMTP page the recipient and thread limits stay locked and the replies option stays
    // hidden.
    QWidget* smtp = Page(P::kSmtp);
    QVERIFY(!FindControl<QLineEdit>(smtp, "maxRecipientsEdit")->isEnabled());
    QVERIFY(!FindControl<QLineEdit>(smtp, "maxThreadsEdit")->isEnabled());
    QVERIFY(!FindControl<QCheckBox>(smtp, "showRepliesCheck")->isVisible());
}

// Instead of driving the dialog's own view, the test emits fileSelected itself with an existing
// folder. The path field must take it, and the change must enable Apply.
void ConfiguratorTest::folderChooser() {
    Seed();
    OpenSheet();
    QWidget* text_file = Page(ConfiguratorSheet::kTextFile);
    FindControl<QPushButton>(text_file, "browseButton")->click();
    QFileDialog* chooser = nullptr;
    QVERIFY(QTest::qWaitFor([&] {
        chooser = sheet_->findChild<QFileDialog*>(QStringLiteral("folderDialog"));
        return chooser && chooser->isVisible();
    }));
    QCOMPARE(chooser->windowTitle(), QStringLiteral("Please select a folder."));
    QCOMPARE(chooser->fileMode(), QFileDialog::Directory);
    Screenshot(chooser, "folder_chooser");
    const fs::path chosen = dir_->Path() / "chosen";
    // Created first so the chosen path exists.
    fs::create_directories(chosen);
    emit chooser->fileSelected(QString::fromStdString(chosen.string()));
    chooser->close();
    QCOMPARE(FindControl<QLineEdit>(text_file, "storagePathEdit")->text(),
             QString::fromStdString(chosen.string()));
    QVERIFY(Button(QDialogButtonBox::Apply)->isEnabled());
}

void ConfiguratorTest::badPortsRefused_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("port");
    QTest::newRow("network-0") << int(ConfiguratorSheet::kNetwork) << "0";
    QTest::newRow("network-70000") << int(ConfiguratorSheet::kNetwork) << "70000";
    QTest::newRow("network-empty") << int(ConfiguratorSheet::kNetwork) << "";
    QTest::newRow("initiator-0") << int(ConfiguratorSheet::kInitiator) << "0";
    QTest::newRow("initiator-70000") << int(ConfiguratorSheet::kInitiator) << "70000";
}

// The box's text must contain "No TCP port" for an empty field and the limit 65535 for any other
// refused value. After it closes, the sheet must still be open and the store as before.
void ConfiguratorTest::badPortsRefused() {
    QFETCH(int, page);
    QFETCH(QString, port);
    Seed();
    OpenSheet();
    const StoreSnapshot before = Snapshot();
    // Another page changed as well: the refusal keeps it from being written too.
    Replace(FindControl<QLineEdit>(Page(ConfiguratorSheet::kSmtp), "subjectLineEdit"), "Changed");
    auto* edit = FindControl<QLineEdit>(
        Page(static_cast<ConfiguratorSheet::Page>(page)),
        page == ConfiguratorSheet::kNetwork ? "tcpPortEdit" : "initiatorPortEdit");
    Replace(edit, port);
    // The field takes digits only.
    QTest::keyClicks(edit, "-x");
    QCOMPARE(edit->text(), port);
    Button(QDialogButtonBox::Ok)->click();
    ExpectBox("VORNA Server Configurator", port.isEmpty() ? "No TCP port" : "65535",
              QMessageBox::Critical,
              QStringLiteral("refused_port_%1").arg(QTest::currentDataTag()));
    QVERIFY(sheet_->isVisible());
    QCOMPARE(Snapshot(), before);
}

void ConfiguratorTest::failedWriteLeavesTheStoreAsItWas() {
    Seed();
    OpenSheet();
    // The initiator key goes away under the open sheet: its page is written last, so the
    // pages before it were already written inside the transaction.
    QVERIFY(
        platform::DeleteKeyTree(*store_->OpenKey("Software\\Tarvel Software\\VORNA"), "Initiator"));
    // The snapshot is taken after the deletion, so it has no initiator entry. Equality at the end
    // means the credentials and SMTP writes made before the failure were undone.
    const StoreSnapshot before = Snapshot();
    Replace(FindControl<QLineEdit>(Page(ConfiguratorSheet::kCredentials), "userNameEdit"), "lost");
    Replace(FindControl<QLineEdit>(Page(ConfiguratorSheet::kSmtp), "subjectLineEdit"), "lost");
    Replace(FindControl<QLineEdit>(Page(ConfiguratorSheet::kInitiator), "initiatorUserEdit"),
            "lost");
    QSignalSpy saved(sheet_.get(), &ConfiguratorSheet::SaveFinished);
    Button(QDialogButtonBox::Ok)->click();
    // The box names the key that could not be written. SaveFinished fires once with false, and
    // Apply stays on because the edits are still unsaved.
    ExpectBox("VORNA Server Configurator", "Initiator\\1", QMessageBox::Critical,
              "save_failed_missing_key");
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.at(0).at(0).toBool(), false);
    QVERIFY(sheet_->isVisible());
    QVERIFY(Button(QDialogButtonBox::Apply)->isEnabled());
    QCOMPARE(Snapshot(), before);
}

// Run as its own test (configurator_read_only_store): as root it drops to nobody, as the
// whole process, to meet a store it may only read.
void ConfiguratorTest::readOnlyStore() {
    // File modes do not hold root back, so a read-only file alone would not make the store
    // read-only for it. As root, the test goes on only when run as its dedicated test, marked by
    // VORNA_TEST_DROP_ROOT, because the drop cannot be undone within the process.
    const bool drop = geteuid() == 0;
    if (drop && !qEnvironmentVariableIsSet("VORNA_TEST_DROP_ROOT")) {
        QSKIP("runs as its own test, which drops root (configurator_read_only_store)");
    }
    Seed();
    // The store is closed after seeding so the file's mode and owner can change before it is
    // opened again.
    store_.reset();
    const fs::path path = dir_->Path() / "vorna.db";
    // The shot names serve twice: as files made ahead for the dropped identity, and as the
    // screenshot names passed to ExpectBox.
    const QStringList shots = {"read_only_store_notice", "read_only_store_save_refused"};
    // As root, the file stays root's with mode 0644. Once the process runs as id 65534, which the
    // comment above calls nobody, it may read the file but not write it.
    if (drop) {
        // The folder becomes nobody's (so the test can clean up); the file stays root's.
        QCOMPARE(::chmod(path.c_str(), 0644), 0);
        QCOMPARE(::chown(dir_->Path().c_str(), 65534, 65534), 0);
        QCOMPARE(::chown((dir_->Path() / "out").c_str(), 65534, 65534), 0);
        // The PNG files are made and handed over now, because after the drop the process may lack
        // the rights to create them.
        for (const QString& shot : shots) {
            const fs::path png = test::ScreenshotPath("configurator", shot.toStdString());
            std::ofstream{png};
            QCOMPARE(::chown(png.c_str(), 65534, 65534), 0);
        }
        // Group first: once the user id is no longer root, setgid would be refused.
        QVERIFY(::setgid(65534) == 0 && ::setuid(65534) == 0);
    } else {
        // When not root, removing write permission from the file is enough.
        QCOMPARE(::chmod(path.c_str(), 0444), 0);
    }
    store_ = platform::RegistryStore::OpenDefault();
    // Opening still succeeds, but the store must report itself read-only.
    QVERIFY(store_->ReadOnly());
    const StoreSnapshot before = Snapshot();
    OpenSheet();
    // The read-only notice comes up as soon as the sheet opens.
    ExpectBox("VORNA Server Configurator", "may only be read", QMessageBox::Critical, shots[0]);
    // The stored values are shown all the same.
    QCOMPARE(FindControl<QLineEdit>(Page(ConfiguratorSheet::kNetwork), "tcpPortEdit")->text(),
             QStringLiteral("15300"));
    Replace(FindControl<QLineEdit>(Page(ConfiguratorSheet::kSmtp), "subjectLineEdit"), "Never");
    // OK with an edit is refused with a box. The sheet stays open and nothing reaches the file.
    Button(QDialogButtonBox::Ok)->click();
    ExpectBox("VORNA Server Configurator", "Nothing was changed", QMessageBox::Critical, shots[1]);
    QVERIFY(sheet_->isVisible());
    QCOMPARE(Snapshot(), before);
}

// What the program shows, and then ends, when the store cannot be opened at all.
void ConfiguratorTest::storeThatCannotBeOpened() {
    // A regular file is written where the store's folder would be, so no folder can be made for
    // it.
    const fs::path path = dir_->Path() / "not-a-folder" / "vorna.db";
    test::WriteFile(dir_->Path() / "not-a-folder", "a file where the folder should be");
    // Opening must throw RegistryError. Its message and the path are what the notice must show.
    try {
        platform::RegistryStore::Open(path);
        QFAIL("a store below a file opened");
    } catch (const platform::RegistryError& error) {
        std::unique_ptr<QMessageBox> box(configurator::MakeNoticeBox(
            configurator::StoreOpenFailedNotice(path.string(), error.what()), nullptr));
        // The unique_ptr owns the box, so delete-on-close is turned off to keep a close from
        // deleting it a second time.
        box->setAttribute(Qt::WA_DeleteOnClose, false);
        box->show();
        QCOMPARE(box->windowTitle(), QStringLiteral("VORNA Server Configurator"));
        QVERIFY(box->text().contains(QString::fromStdString(path.string())));
        QVERIFY(box->text().contains(QString::fromUtf8(error.what())));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        Screenshot(box.get(), "store_cannot_be_opened");
    }
}

// ---------------------------------------------------------------------------------------

void ConfiguratorTest::smtpTestUsesTheSavedServer() {
    SmtpPeer smtp;
    Seed(smtp.Address());
    OpenSheet();
    // Typed but not saved: the test still uses the saved server.
    Replace(FindControl<QLineEdit>(Page(ConfiguratorSheet::kSmtp), "smtpServerEdit"),
            "127.0.0.1:1");
    ClickTest(ConfiguratorSheet::kSmtp);
    SubmitDialog("smtpTestDialog", "recipientEdit", "sendButton", "ann@example.org",
                 "smtp_test_dialog");
    ExpectBox("E-mail Information", "Connection to e-mail server succeeded!  Test e-mail sent.",
              QMessageBox::Information, "smtp_test_sent");
    const auto mails = smtp.Mails();
    QCOMPARE(mails.size(), std::size_t{1});
    QCOMPARE(mails[0].from, std::string("alerts@example.org"));
    QCOMPARE(mails[0].to, std::vector<std::string>{"ann@example.org"});
    QVERIFY(mails[0].content.find("VORNA Test Message.") != std::string::npos);
    QVERIFY(mails[0].content.find("Subject: Emergency") != std::string::npos);
}

// The peer answers this recipient with a 550 refusal, which the error box must show, and no mail
// is kept.
void ConfiguratorTest::smtpRefusedRecipient() {
    SmtpPeer smtp;
    Seed(smtp.Address());
    OpenSheet();
    ClickTest(ConfiguratorSheet::kSmtp);
    SubmitDialog("smtpTestDialog", "recipientEdit", "sendButton", "refused@example.org",
                 "smtp_test_dialog_refused");
    ExpectBox("E-mail Error", "550", QMessageBox::Critical, "smtp_test_refused");
    QVERIFY(smtp.Mails().empty());
}

void ConfiguratorTest::smtpSilentServerKeepsTheWindowResponsive() {
    SilentServer silent;
    Seed(silent.Address());
    OpenSheet();
    // Set after opening and before the test starts, so this run uses the short limit.
    sheet_->SetMailStepLimit(std::chrono::milliseconds(1500));
    ClickTest(ConfiguratorSheet::kSmtp);
    SubmitDialog("smtpTestDialog", "recipientEdit", "sendButton", "ann@example.org",
                 "smtp_test_dialog_silent");
    QVERIFY(sheet_->TestRunning());
    auto* status = sheet_->findChild<QLabel*>(QStringLiteral("statusLabel"));
    const QString running = status->text();
    QVERIFY(!running.isEmpty());
    // The window goes on serving events while the mail server says nothing...
    bool ticked = false;
    // A 50 ms timer that fires within the 1-second wait shows the event loop is running during the
    // mail test.
    QTimer::singleShot(50, sheet_.get(), [&] { ticked = true; });
    QVERIFY(QTest::qWaitFor([&] { return ticked; }, 1000));
    QVERIFY(sheet_->TestRunning());
    Screenshot(sheet_.get(), "smtp_test_running");  // the mail page with the test's status
    // Switching to the database page puts a different test button on screen, still enabled, for
    // the press below.
    Page(ConfiguratorSheet::kDatabase);
    // ...and a second test press while one runs does nothing.
    ClickTest(ConfiguratorSheet::kDatabase);
    QCOMPARE(status->text(), running);
    // The box comes once the step limit passes. After it, the status line is empty and no test
    // runs.
    ExpectBox("E-mail Error", "no reply", QMessageBox::Critical, "smtp_test_silent_server");
    QVERIFY(!sheet_->TestRunning());
    QVERIFY(status->text().isEmpty());
}

// Rows: two working sources with three and zero rows, an unknown source, a missing table, and the
// type Oracle, where the source connects but the query fails.
void ConfiguratorTest::databaseTest_data() {
    QTest::addColumn<QString>("dsn");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::newRow("three-rows") << OdbcSources::kThree << OdbcSources::kTable << "MySQL"
                                << "Database Information"
                                << "3 records were found in table \"people\" of database "
                                   "\"vorna_three\"";
    QTest::newRow("no-rows") << OdbcSources::kEmpty << OdbcSources::kTable << "MS SQL"
                             << "Database Information"
                             << "0 records were found in table \"people\" of database "
                                "\"vorna_empty\"";
    QTest::newRow("bad-dsn") << "no_such_source" << OdbcSources::kTable << "MySQL"
                             << "ODBC Error"
                             << "Connection to database server failed.  Check your settings "
                                "and try again.";
    QTest::newRow("bad-table") << OdbcSources::kThree << "missing"
                               << "MySQL"
                               << "ODBC Error"
                               << "Connection to DSN was successful; however, the query made "
                                  "to the DSN failed.";
    QTest::newRow("unknown-type") << OdbcSources::kThree << OdbcSources::kTable << "Oracle"
                                  << "ODBC Error"
                                  << "Connection to DSN was successful; however, the query "
                                     "made to the DSN failed.";
}

// The row's source, table and type are stored over the seeded ones before the sheet opens, because
// the sheet reads its settings only at opening. OdbcSources::Get() is called first for its effect;
// its return value is not kept.
void ConfiguratorTest::databaseTest() {
    QFETCH(QString, dsn);
    QFETCH(QString, table);
    QFETCH(QString, type);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    OdbcSources::Get();
    Seed();
    Put(kDatabase, "DSN", dsn.toStdString());
    Put(kDatabase, "TableName", table.toStdString());
    Put(kDatabase, "DatabaseType", type.toStdString());
    OpenSheet();
    ClickTest(ConfiguratorSheet::kDatabase);
    // ODBC Error boxes must be critical, and the record counts informational.
    ExpectBox(caption, text,
              caption == "ODBC Error" ? QMessageBox::Critical : QMessageBox::Information,
              QStringLiteral("database_test_%1").arg(QTest::currentDataTag()));
}

void ConfiguratorTest::textFileTest_data() {
    QTest::addColumn<bool>("folder_exists");
    QTest::newRow("written") << true;
    QTest::newRow("missing-folder") << false;
}

// The test line is written whether or not an SMTP test ran before.
void ConfiguratorTest::textFileTest() {
    QFETCH(bool, folder_exists);
    Seed();
    // In the missing case, FilePath names a folder that is never created.
    const fs::path folder = dir_->Path() / (folder_exists ? "out" : "missing");
    Put(kTextFile, "FilePath", folder.string());
    OpenSheet();
    ClickTest(ConfiguratorSheet::kTextFile);
    const fs::path file = folder / "CurrentAlert.txt";
    if (folder_exists) {
        ExpectBox("Success: TestFile", "Success!", QMessageBox::Information,
                  "text_file_test_written");
        const std::string content = test::ReadFile(file);
        // The whole file must be the fixed prefix, fourteen digits and CR LF, with nothing else.
        QVERIFY2(
            std::regex_match(content, std::regex("Test from VORNA Configurator - [0-9]{14}\r\n")),
            content.c_str());
    } else {
        // The failure box must appear and no file may be created.
        ExpectBox("CreateFile() Error", "CreateFile() failed.", QMessageBox::Critical,
                  "text_file_test_missing_folder");
        QVERIFY(!fs::exists(file));
    }
}

void ConfiguratorTest::textFileAccount_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("written");
    QTest::newRow("right-password") << "alice-domain-pw" << true;
    QTest::newRow("wrong-password") << "guess" << false;
}

// Needs pam_wrapper and nss_wrapper in the process: the configurator_accounts test.
void ConfiguratorTest::textFileAccount() {
    // PAM_WRAPPER is set only in that run, so elsewhere the test is skipped.
    if (!qEnvironmentVariableIsSet("PAM_WRAPPER")) {
        QSKIP("runs under pam_wrapper in configurator_accounts");
    }
    QFETCH(QString, password);
    QFETCH(bool, written);
    Seed();
    // The account writes into the folder under its own identity.
    fs::permissions(dir_->Path(), fs::perms(0755));
    fs::permissions(dir_->Path() / "out", fs::perms(0777));
    // Credentials are turned on and the row's password is stored; the domain and user stay as
    // seeded.
    Put(kTextFile, "CredentialsRequired", "1");
    Put(kTextFile, "Password", password.toStdString());
    OpenSheet();
    ClickTest(ConfiguratorSheet::kTextFile);
    const fs::path file = dir_->Path() / "out" / "CurrentAlert.txt";
    if (written) {
        ExpectBox("Success: TestFile", "Success!", QMessageBox::Information,
                  "text_file_test_account");
        // The file must be owned by the account's uid, showing it was written under that identity
        // rather than the test's.
        struct stat info {};
        QCOMPARE(::stat(file.c_str(), &info), 0);
        QCOMPARE(info.st_uid, uid_t{2001});  // alice@corp.example
    } else {
        // A wrong password is refused at logon, so nothing is written.
        ExpectBox("LogonUser() Error", "LogonUser() failed.", QMessageBox::Critical,
                  "text_file_test_wrong_password");
        QVERIFY(!fs::exists(file));
    }
}

// Four users: one in the group, one not in it, one whose group differs only in case, and one
// unknown to the domain.
void ConfiguratorTest::domainGroup_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("member");
    QTest::newRow("member") << "alice"
                            << "User specified is in the provided domain group." << true;
    QTest::newRow("non-member") << "bob"
                                << "User specified is not in the provided domain group." << false;
    // "vorna managers" differs only in case: not the group.
    QTest::newRow("other-case-group")
        << "carol"
        << "User specified is not in the provided domain group." << false;
    QTest::newRow("unknown-user") << "zed"
                                  << "User specified was not found in the provided domain."
                                  << false;
}

// Needs nss_wrapper in the process: the configurator_accounts test.
void ConfiguratorTest::domainGroup() {
    if (!qEnvironmentVariableIsSet("NSS_WRAPPER_PASSWD")) {
        QSKIP("runs under nss_wrapper in configurator_accounts");
    }
    QFETCH(QString, user);
    QFETCH(QString, text);
    QFETCH(bool, member);
    Seed();
    OpenSheet();
    // Typed but not saved: the test uses the saved group.
    Replace(FindControl<QLineEdit>(Page(ConfiguratorSheet::kCredentials), "groupNameEdit"),
            "helpdesk");
    ClickTest(ConfiguratorSheet::kCredentials);
    // The dialog's submit button is also named testButton. SubmitDialog looks it up inside the
    // dialog, so the page's button of that name is not hit.
    SubmitDialog("domainTestDialog", "userNameEdit", "testButton", user,
                 QStringLiteral("domain_test_dialog_%1").arg(QTest::currentDataTag()));
    // Only membership gives an information box; a non-member or an unknown user gives a critical
    // one.
    ExpectBox("VORNA Domain Group Test", text,
              member ? QMessageBox::Information : QMessageBox::Critical,
              QStringLiteral("domain_test_%1").arg(QTest::currentDataTag()));
}

// An empty release means no file is served, so the request fails. Newer and beta rows get a Yes/No
// answer box, while current and no-file rows get a notice box. The declined row leaves caption and
// text empty because no answer appears.
void ConfiguratorTest::updateCheck_data() {
    QTest::addColumn<QString>("release");  // empty: no version file
    QTest::addColumn<bool>("proceed");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::newRow("newer") << "3.0" << true << "VORNA Version Information"
                           << "There is a newer version of VORNA available.";
    // 2.8.5 is older than the program's own release, so the message says the running copy is newer
    // than the current release.
    QTest::newRow("beta") << "2.8.5" << true << "VORNA Version Information"
                          << "newer than the current release version";
    QTest::newRow("current") << "2.9" << true << "VORNA Version Information"
                             << "You have the most current version of VORNA.";
    QTest::newRow("no-file") << "" << true << "VORNA Manager"
                             << "could not connect to the Internet";
    QTest::newRow("declined") << "3.0" << false << ""
                              << "";
}

// SetUpdateSite points the check at the local peer, so no outside network is used. A question box
// comes first: Cancel must end with no request, and OK with exactly one.
void ConfiguratorTest::updateCheck() {
    QFETCH(QString, release);
    QFETCH(bool, proceed);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    test::HttpPeer http;
    if (!release.isEmpty()) {
        http.Serve("/software/vorna/CurrentVersion.txt", release.toStdString());
    }
    Seed();
    OpenSheet();
    sheet_->SetUpdateSite(http.Base());
    FindControl<QPushButton>(Page(ConfiguratorSheet::kAbout), "checkUpdatesButton")->click();
    QMessageBox* question = nullptr;
    QVERIFY(QTest::qWaitFor([&] {
        question = sheet_->findChild<QMessageBox*>(QStringLiteral("updateQuestionBox"));
        return question && question->isVisible();
    }));
    QCOMPARE(question->windowTitle(), QStringLiteral("VORNA Manager: Check for updates"));
    QVERIFY(question->text().startsWith("VORNA Manager will attempt to connect to the Internet"));
    Screenshot(question, "update_question");
    if (!proceed) {
        question->button(QMessageBox::Cancel)->click();
        // Waits until no message box is left under the sheet.
        QVERIFY(QTest::qWaitFor([&] { return !sheet_->findChild<QMessageBox*>(); }));
        // Declined: no network access at all.
        QCOMPARE(http.Requests(), std::size_t{0});
        return;
    }
    question->button(QMessageBox::Ok)->click();
    const QString shot = QStringLiteral("update_%1").arg(QTest::currentDataTag());
    // Current and unreachable answers are plain notice boxes; the others are the updateAnswerBox
    // with Yes and No.
    if (release.isEmpty() || release == "2.9") {
        ExpectBox(caption, text,
                  release.isEmpty() ? QMessageBox::Critical : QMessageBox::Information, shot);
    } else {
        QMessageBox* answer = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                answer = sheet_->findChild<QMessageBox*>(QStringLiteral("updateAnswerBox"));
                return answer && answer->isVisible();
            },
            20'000));
        QCOMPARE(answer->windowTitle(), caption);
        QVERIFY2(answer->text().contains(text), qPrintable(answer->text()));
        QVERIFY(answer->button(QMessageBox::Yes) && answer->button(QMessageBox::No));
        Screenshot(answer, shot);
        // No is clicked, so nothing further follows and the count below stays at one.
        answer->button(QMessageBox::No)->click();
    }
    QCOMPARE(http.Requests(), std::size_t{1});
}

// Creates the application and runs every slot of ConfiguratorTest. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(ConfiguratorTest)
#include "configurator_test.moc"

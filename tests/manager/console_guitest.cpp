// The console's windows against a real vornaserver on loopback, on the offscreen
// platform: logon outcomes, the directory copy of a large store, the alert pages as the
// agents receive them, logging on again after a server restart, and the GUI notifier.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <csignal>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "common/message_forms.hpp"
#include "common/protocol_tags.hpp"
#include "manager/alert_levels.hpp"
#include "manager/find_control.hpp"
#include "manager/logon_logic.hpp"
#include "manager/manager_console.hpp"
#include "platform/gui_notice.hpp"
#include "platform/registry.hpp"
#include "tests/manager/console_fixture.hpp"
#include "tests/support/agent_registration.hpp"
#include "tests/support/foreground_server.hpp"
#include "tests/support/test_peer.hpp"
#include "tests/support/test_support.hpp"

using namespace vorna;
using namespace vorna::manager;

namespace {

// Client and zone counts the directory test waits for. The client count is a lower bound, because
// the console's own record may add one.
constexpr int kClients = 10000;
constexpr int kZones = 500;
// Member of the North zone, so an agent registering with this GUID receives alerts sent to North.
constexpr const char* kAgentGuid = "0123456789abcdef0123456789abcdef";
// Registry paths under the server key for the four tables the server streams.
const std::string kZonesKey = std::string(platform::kServerKey) + "\\Zones";
const std::string kSubnetsKey = std::string(platform::kServerKey) + "\\Subnets";
const std::string kMessagesKey = std::string(platform::kServerKey) + "\\Messages";
const std::string kClientsKey = std::string(platform::kServerKey) + "\\Clients";

// The picture shown with a level.
int LevelPicture(const char* level) {
    return FindLevel(level)->picture_id;
}

// The store the server streams: 10,000 clients, 500 zones (North holds the simulated
// agent), two subnet zones and canned messages longer together than one receive block.
void SeedStore(const std::filesystem::path& path) {
    // All writes go through one transaction and take effect together at Commit.
    auto store = platform::RegistryStore::Open(path);
    platform::RegistryStore::Transaction transaction(*store);
    for (int i = 0; i < kClients; ++i) {
        char guid[40];
        // Zero-padded to 32 hex digits from i + 1. Client 0 gets 31 zeros followed by 1, which is
        // the GUID the zones below list as a member.
        std::snprintf(guid, sizeof guid, "%032x", i + 1);
        auto key = store->CreateKey(kClientsKey + "\\" + guid);
        key->Write("ComputerName", "PC-" + std::to_string(i));
        key->Write("ClientVersion", "2.9");
        key->Write("LastContact", "20261212120000");
        // i % 50 gives 50 distinct last users across the 10,000 clients.
        key->Write("LastUsername", "user" + std::to_string(i % 50));
    }
    for (int i = 0; i < kZones; ++i) {
        const std::string name = i == 0 ? "North" : "Zone " + std::to_string(i);
        auto zone = store->CreateKey(kZonesKey + "\\" + name);
        zone->Write("ZoneDescription", "floor " + std::to_string(i % 7));
        // Every zone also lists the first and second seeded clients, except North, whose first
        // member is the agent GUID.
        zone->CreateSubkey(i == 0 ? kAgentGuid : "00000000000000000000000000000001");
        zone->CreateSubkey("00000000000000000000000000000002");
    }
    for (auto [name, network, mask] : {std::tuple{"Lab", "127.0.0.0", "255.0.0.0"},
                                       std::tuple{"Annex", "10.9.0.0", "255.255.0.0"}}) {
        auto subnet = store->CreateKey(kSubnetsKey + "\\" + name);
        subnet->Write("ZoneDescription", std::string(name) + " network");
        subnet->Write("Network", network);
        subnet->Write("Netmask", mask);
    }
    // Ten canned messages of about 4,000 characters each, roughly 40,000 bytes in all, exceed one
    // 32,535-byte receive block. Evacuate sorts before every Notice name.
    store->CreateKey(kMessagesKey + "\\Evacuate")->Write("MessageText", std::string(4000, 'E'));
    for (int i = 0; i < 9; ++i) {
        store->CreateKey(kMessagesKey + "\\Notice " + std::to_string(i))
            ->Write("MessageText", "Notice " + std::to_string(i) + std::string(3990, '.'));
    }
    transaction.Commit();
}

// One server for the whole program; the restart test replaces it on the same port.
test::ConsoleServer* g_server = nullptr;

// An agent as the server sees one: greeting, identity line, registration.
std::unique_ptr<test::TestPeer> ConnectAgent() {
    // Registers the agent with the shared server under kAgentGuid, making it a member of North.
    auto agent = test::RegisteredAgent(g_server->Port(), kAgentGuid, "AGENT");
    // Alerts still active from earlier tests reach a new agent as it registers; the server
    // answers the greeting after them, so they are read and dropped here.
    agent->Send(protocol::kGreeting);
    // Reads for up to two seconds until the welcome, discarding everything before it.
    agent->Receive(std::chrono::milliseconds(2000), protocol::kWelcome);
    return agent;
}

// What an agent receives up to the end of the next alert.
std::string NextAlert(test::TestPeer& agent) {
    // An alert ends with the protocol's end marker followed by the closing VORNA tag.
    const std::string end = std::string(protocol::kEndMarker) + "</VORNA>";
    std::string got = agent.Receive(std::chrono::milliseconds(8000), end);
    // Anything received before the alert's opening tags is dropped.
    const auto start = got.find("<VORNA><MessageID>");
    // An empty result means the alert did not arrive within eight seconds or arrived incomplete.
    if (start == std::string::npos || got.find(end) == std::string::npos) {
        return {};
    }
    return got.substr(start, got.find(end) + end.size() - start);
}

// The request inside a wrapped alert.
std::string Unwrapped(const std::string& wrapped) {
    // 12 is the length of "</MessageID>" and 8 the length of "</VORNA>". The result is everything
    // between them, end marker included, or empty when the input is too short.
    const auto close = wrapped.find("</MessageID>");
    if (close == std::string::npos || wrapped.size() < close + 12 + 8) {
        return {};
    }
    return wrapped.substr(close + 12, wrapped.size() - close - 12 - 8);
}

// The console against the shared server, or against `port` (1: nothing listens there).
std::unique_ptr<test::ConsoleUnderTest> MakeConsole(Confirmer& confirmer, int port,
                                                    bool ctrl_held = false) {
    // With ctrl_held the logon dialog also shows the server and port fields.
    ConsoleOptions options;
    options.ctrl_held = ctrl_held;
    return std::make_unique<test::ConsoleUnderTest>(port, confirmer, options);
}

}  // namespace

// One data-driven slot covers five logon cases. Each row builds its own console with its own
// confirmer and drops it at the end of the row.
class LogonTest : public QObject {
    Q_OBJECT

  private slots:
    void Logon_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("server_up");
        QTest::addColumn<bool>("ctrl_held");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("outcome");
        // Columns: typed password, whether the real server is reached, Ctrl held, whether Cancel
        // is pressed, and the expected LogonOutcome.
        QTest::newRow("approved") << "secret" << true << false << false
                                  << int(LogonOutcome::kApproved);
        QTest::newRow("declined") << "guess" << true << false << false
                                  << int(LogonOutcome::kDeclined);
        QTest::newRow("no-server")
            << "secret" << false << false << false << int(LogonOutcome::kNoAnswer);
        QTest::newRow("cancel") << "" << true << false << true << int(LogonOutcome::kCancelled);
        QTest::newRow("ctrl-held")
            << "secret" << true << true << false << int(LogonOutcome::kApproved);
    }

    void Logon() {
        QFETCH(QString, password);
        QFETCH(bool, server_up);
        QFETCH(bool, ctrl_held);
        QFETCH(bool, cancel);
        QFETCH(int, outcome);
        test::YesConfirmer confirmer;
        // Port 1 on loopback: nothing listens there. With Ctrl held the console starts there
        // and the one-time fields point it at the server.
        auto fixture =
            MakeConsole(confirmer, server_up && !ctrl_held ? g_server->Port() : 1, ctrl_held);
        auto& notifier = fixture->Notifier();
        ManagerConsole* console = &fixture->Console();
        // Spies on Ended, which is checked only in the cancel row.
        QSignalSpy ended(console, &ManagerConsole::Ended);
        QPointer<LogonDialog> dialog = console->Logon();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QString("Log On to VORNA"));
        QVERIFY(!dialog->windowIcon().isNull());
        // The status bar shows its caption whole.
        auto* status = dialog->findChild<QLabel*>("statusText");
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The label is at least as wide as its text, so the caption is not clipped.
        QVERIFY2(status->width() >= status->fontMetrics().horizontalAdvance(status->text()),
                 qPrintable(status->text()));
        auto* server_field = FindControl<QLineEdit>(dialog, ControlId::kServerName);
        auto* port_field = FindControl<QLineEdit>(dialog, ControlId::kPort);
        QVERIFY(server_field && port_field);
        // The server and port fields are shown only when Ctrl was held.
        QCOMPARE(!server_field->isHidden(), ctrl_held);
        QCOMPARE(!FindControl<QLabel>(dialog, ControlId::kPortLabel)->isHidden(), ctrl_held);
        if (ctrl_held) {
            QCOMPARE(server_field->text(), QString("127.0.0.1"));
            QCOMPARE(port_field->text(), QString("1"));
            // A trailing "x" follows the real port number, and this row still expects kApproved.
            port_field->setText(QString::number(g_server->Port()) + "x");
            // Emitting editingFinished stands in for the focus leaving the field.
            emit port_field->editingFinished();  // the focus leaves the field
        }
        if (cancel) {
            QVERIFY(test::SaveConsoleScreenshot(dialog, "logon-dialog"));
            FindControl<QPushButton>(dialog, ControlId::kCancel)->click();
            // Cancel ends the console with code 0 and never builds a main sheet.
            QTRY_COMPARE(ended.count(), 1);
            QCOMPARE(ended.at(0).at(0).toInt(), 0);
            QVERIFY(console->Sheet() == nullptr);
            return;
        }
        auto* user = FindControl<QLineEdit>(dialog, ControlId::kUserName);
        auto* pass = FindControl<QLineEdit>(dialog, ControlId::kPassword);
        QTest::keyClicks(user, "admin");
        QTest::keyClicks(pass, password);
        if (ctrl_held) {
            QVERIFY(test::SaveConsoleScreenshot(dialog, "logon-dialog-ctrl"));
        }
        // The event loop keeps running while the logon waits.
        int ticks = 0;
        // Counts event-loop turns every 50 ms, so a blocked GUI thread would show up as a low tick
        // count.
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(50);
        QElapsedTimer clock;
        clock.start();
        FindControl<QPushButton>(dialog, ControlId::kOk)->click();
        // The fields lock as soon as OK is pressed and stay locked while the answer is pending.
        QVERIFY(!user->isEnabled());
        // An approved dialog goes away with its logon.
        QVERIFY(QTest::qWaitFor(
            [&] { return !dialog || dialog->Outcome() != LogonOutcome::kPending; }, 10'000));
        const qint64 waited = clock.elapsed();
        // A vanished dialog is counted as approved, since that is the only row where it closes.
        QCOMPARE(int(dialog ? dialog->Outcome() : LogonOutcome::kApproved), outcome);
        switch (LogonOutcome(outcome)) {
            case LogonOutcome::kApproved: {
                QVERIFY(console->Sheet());
                QTabWidget* pages = console->Sheet()->Pages();
                // Eight pages, titled from kPageTitles in order, with the first one selected.
                QCOMPARE(pages->count(), 8);
                for (int i = 0; i < 8; ++i) {
                    QCOMPARE(pages->tabText(i), QString(kPageTitles[i]));
                }
                QCOMPARE(pages->currentIndex(), 0);
                QCOMPARE(console->Sheet()->windowTitle(),
                         QString("Tarvel Emergency Alert Messaging System"));
                break;
            }
            case LogonOutcome::kDeclined:
                // A declined logon keeps both typed values and unlocks the fields for another try.
                QVERIFY(notifier.HasText(kLogonDeclinedText));
                QCOMPARE(user->text(), QString("admin"));
                QCOMPARE(pass->text(), password);
                QVERIFY(user->isEnabled() && pass->isEnabled());
                QVERIFY(console->Sheet() == nullptr);
                break;
            case LogonOutcome::kNoAnswer:
                QVERIFY(notifier.HasText(kLogonNoServerText));
                // The no-answer verdict comes within 6 s, and at least 40 ticks of 50 ms show the
                // loop turned for about 2 s meanwhile.
                QVERIFY2(waited <= 6000, qPrintable(QString::number(waited)));
                QVERIFY2(ticks >= 40, qPrintable(QString::number(ticks)));
                QVERIFY(user->isEnabled());
                QVERIFY(test::SaveConsoleScreenshot(dialog, "logon-dialog-no-server"));
                break;
            default:
                break;
        }
    }
};

// A logon whose answer takes longer than 4 s (a slow directory or PAM check): the server
// is held still for 4.4 s after OK, and the logon is still approved.
class SlowLogonTest : public QObject {
    Q_OBJECT

  private slots:
    // SIGSTOP freezes the whole server process, so the console receives nothing until SIGCONT.
    void LogonWaitsTheFullAnswerTime() {
        test::YesConfirmer confirmer;
        auto fixture = MakeConsole(confirmer, g_server->Port());
        ManagerConsole* console = &fixture->Console();
        // Waits for the connection first so that freezing the server cannot block the connect
        // itself.
        QVERIFY(QTest::qWaitFor([&] { return console->Connection().Connected(); }, 10'000));
        QPointer<LogonDialog> dialog = console->Logon();
        QTest::keyClicks(FindControl<QLineEdit>(dialog, ControlId::kUserName), "admin");
        QTest::keyClicks(FindControl<QLineEdit>(dialog, ControlId::kPassword), "secret");
        auto& server = g_server->Server().Process();
        server.Signal(SIGSTOP);
        // The timer goes with this test: it cannot fire on a later one.
        QObject scope;
        // The timer is parented to scope, which is destroyed when this slot returns, so a pending
        // shot dies with the test.
        QTimer::singleShot(4400, &scope, [&server] { server.Signal(SIGCONT); });
        QElapsedTimer clock;
        clock.start();
        FindControl<QPushButton>(dialog, ControlId::kOk)->click();
        const bool answered = QTest::qWaitFor(
            [&] { return !dialog || dialog->Outcome() != LogonOutcome::kPending; }, 10'000);
        const qint64 waited = clock.elapsed();
        // Sending SIGCONT again to a running process does nothing, so this call is harmless after
        // the timer has fired.
        server.Signal(SIGCONT);  // should the dialog have ended before the timer
        QVERIFY(answered);
        QVERIFY2(!dialog || dialog->Outcome() == LogonOutcome::kApproved,
                 qPrintable(QString("gave up after %1 ms").arg(waited)));
        QVERIFY(console->Sheet() != nullptr);
    }
};

// One console, logged on once in initTestCase, serves every slot. QTest runs slots in declaration
// order, so each slot restores the page, checkboxes and server it changed for the ones after it.
class ConsoleTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        fixture_ = MakeConsole(confirmer_, g_server->Port());
        console_ = &fixture_->Console();
        // Keeps every status the console shows, letting slots wait for particular texts.
        connect(console_, &ManagerConsole::StatusShown,
                [this](const QString& text) { statuses_.append(text); });
        // The GUI thread must answer throughout: the longest gap between ticks is kept.
        ticker_.start(20);
        tick_clock_.start();
        connect(&ticker_, &QTimer::timeout,
                [this] { max_gap_ = std::max(max_gap_, tick_clock_.restart()); });
        // Started before logon, so the reported copy time counts from pressing OK.
        stream_clock_.start();
        QVERIFY(test::LogOn(*console_));
    }

    void cleanupTestCase() {
        // The raw pointer is cleared before the fixture that owns the console is destroyed.
        console_ = nullptr;
        fixture_.reset();
    }

    // The console's tables equal the store once the stream is in.
    void DirectoryCopyEqualsStore() {
        // Waits up to 60 s for every table to reach its seeded size.
        const bool complete = QTest::qWaitFor(
            [&] {
                auto t = console_->Tables();
                // The console's own record is among the clients: it registers first.
                return t->client_count >= kClients && t->clients.size() == t->client_count &&
                       t->zones.size() == kZones && t->subnets.size() == 2 &&
                       t->canned.size() == 10;
            },
            60'000);
        // Prints how far each table got, to show where an incomplete stream stopped.
        if (!complete) {
            auto t = console_->Tables();
            qWarning("clients %zu/%zu zones %zu/%zu subnets %zu canned %zu", t->clients.size(),
                     t->client_count, t->zones.size(), t->zone_count, t->subnets.size(),
                     t->canned.size());
        }
        QVERIFY(complete);
        const qint64 gap = max_gap_;
        const qint64 copy_ms = stream_clock_.elapsed();
        auto tables = console_->Tables();
        auto store = platform::RegistryStore::Open(g_server->StorePath());
        // Reads the server's store directly so the copy can be compared record by record.
        const auto clients = store->OpenKey(kClientsKey)->SubkeyNames();
        // The console's own record may join the store before or after its stream was read;
        // every seeded client is in the copy, and every copied one equals its record.
        std::set<std::string> copied;
        for (const auto& entry : tables->clients) {
            copied.insert(entry.guid);
            auto key = store->OpenKey(kClientsKey + "\\" + entry.guid);
            QVERIFY(key);
            QCOMPARE(entry.computer_name, *key->Read("ComputerName"));
            QCOMPARE(entry.client_version, key->Read("ClientVersion").value_or(""));
            QCOMPARE(entry.last_contact, key->Read("LastContact").value_or(""));
            QCOMPARE(entry.last_user, key->Read("LastUsername").value_or(""));
        }
        QCOMPARE(copied.size(), tables->clients.size());
        // At most one store client, the console's own, may be missing from the copy.
        QVERIFY(clients.size() - copied.size() <= 1);
        for (const auto& guid : clients) {
            // The literal is the same GUID as kConsoleGuid in the fixture header.
            QVERIFY(copied.count(guid) == 1 || guid == "fedcba9876543210fedcba9876543210");
        }
        const auto zones = store->OpenKey(kZonesKey)->SubkeyNames();
        // Zones are compared by index, so the copy must keep the store's subkey order.
        for (std::size_t i = 0; i < zones.size(); ++i) {
            auto key = store->OpenKey(kZonesKey + "\\" + zones[i]);
            QCOMPARE(tables->zones[i].name, zones[i]);
            QCOMPARE(tables->zones[i].description, *key->Read("ZoneDescription"));
            std::string members;
            for (const auto& member : key->SubkeyNames()) {
                // Members are joined with ';' in subkey order, the same form as "g1;g2" in a
                // ZONEMEMBERS tag.
                members += (members.empty() ? "" : ";") + member;
            }
            QCOMPARE(tables->zones[i].members, members);
        }
        const auto messages = store->OpenKey(kMessagesKey)->SubkeyNames();
        for (std::size_t i = 0; i < messages.size(); ++i) {
            QCOMPARE(tables->canned[i].name, messages[i]);
            QCOMPARE(tables->canned[i].text,
                     *store->OpenKey(kMessagesKey + "\\" + messages[i])->Read("MessageText"));
        }
        // Annex comes first although Lab was written first, so the subnet order follows the
        // store's listing and not insertion order.
        QCOMPARE(tables->subnets[0].name, std::string("Annex"));
        QCOMPARE(tables->subnets[1].netmask, std::string("255.0.0.0"));
        // Progress statuses appear at 1%, 50% and 100% of a table, then the ready text.
        QVERIFY(statuses_.contains("Populating data (clients)...1% complete.\r\n"));
        QVERIFY(statuses_.contains("Populating data (clients)...50% complete.\r\n"));
        QVERIFY(statuses_.contains("Populating data (zones)...100% complete.\r\n"));
        QVERIFY(statuses_.contains("Ready.\r\n"));
        // No gap over 500 ms between 20 ms ticks while 10,000 clients streamed in.
        QVERIFY2(gap < 500, qPrintable(QString("GUI thread blocked for %1 ms").arg(gap)));
        qInfo(
            "directory of %zu clients and %d zones copied in %lld ms after OK; longest GUI "
            "gap %lld ms",
            tables->clients.size(), kZones, copy_ms, gap);
    }

    // The zone list: subnet zones first, then alert zones; canned names sorted.
    void PagesShowTheLists() {
        MainSheet* sheet = console_->Sheet();
        auto* broadcast = sheet->findChild<QWidget*>("broadcastPage_102");
        QVERIFY(broadcast);
        auto* list = FindControl<QTreeWidget>(broadcast, ControlId::kDestinationList);
        // Two subnet rows come first, followed by the 500 zone rows.
        QTRY_COMPARE(list->topLevelItemCount(), kZones + 2);
        QCOMPARE(list->headerItem()->text(0), QString("Type"));
        QCOMPARE(list->headerItem()->text(1), QString("Friendly Name"));
        QCOMPARE(list->topLevelItem(0)->text(0), QString("Subnet"));
        QCOMPARE(list->topLevelItem(1)->text(1), QString("Lab"));
        QCOMPARE(list->topLevelItem(2)->text(0), QString("Zone"));
        // The destination list stays disabled while Broadcast All is checked.
        QVERIFY(!list->isEnabled());
        auto* canned = FindControl<QComboBox>(broadcast, ControlId::kCannedList);
        QCOMPARE(canned->count(), 10);
        QCOMPARE(canned->itemText(0), QString("Evacuate"));
        // No canned message is chosen at first. The level starts at Red, with only Red's picture
        // shown.
        QCOMPARE(canned->currentIndex(), -1);
        QCOMPARE(FindControl<QComboBox>(broadcast, ControlId::kLevelList)->currentText(),
                 QString("Red"));
        QCOMPARE(FindControl<QComboBox>(broadcast, ControlId::kSoundList)->currentText(),
                 QString("Red Alert Sound"));
        QVERIFY(!FindControl<QLineEdit>(broadcast, ControlId::kTimer)->isEnabled());
        QVERIFY(!FindControl<QLabel>(broadcast, LevelPicture("Red"))->isHidden());
        QVERIFY(FindControl<QLabel>(broadcast, LevelPicture("Orange"))->isHidden());
        // A canned name fills the message.
        QTest::keyClick(canned, Qt::Key_Down);
        QCOMPARE(FindControl<QPlainTextEdit>(broadcast, ControlId::kMessageText)->toPlainText(),
                 QString(4000, 'E'));
        // Typing clears the canned choice; Reset empties the message.
        QTest::keyClicks(FindControl<QPlainTextEdit>(broadcast, ControlId::kMessageText), "!");
        // Typing a character returns the canned choice to -1.
        QCOMPARE(canned->currentIndex(), -1);
        FindControl<QPushButton>(broadcast, ControlId::kReset)->click();
        QVERIFY(FindControl<QPlainTextEdit>(broadcast, ControlId::kMessageText)
                    ->toPlainText()
                    .isEmpty());
        // No report yet: a double click on the status bar opens nothing.
        QSignalSpy report(sheet->StatusBar(), &ConsoleStatusBar::ReportRequested);
        QTest::mouseDClick(sheet->StatusBar()->findChild<QLabel*>("statusText"), Qt::LeftButton);
        // The double click still emits ReportRequested once, with an empty report.
        QCOMPARE(report.count(), 1);
        QVERIFY(report.at(0).at(0).toString().isEmpty());

        // Every page on a 1024x768 screen and on a small 800x600 one: the sheet fits.
        const QSize before = sheet->size();
        // Eight pages on two screen sizes give 16 screenshots. Spaces in the titles become '-' in
        // the file names.
        for (const QSize screen : {QSize(1024, 768), QSize(800, 600)}) {
            sheet->resize(screen);
            QCOMPARE(sheet->size(), screen);
            for (int i = 0; i < 8; ++i) {
                sheet->Pages()->setCurrentIndex(i);
                QVERIFY(test::SaveConsoleScreenshot(sheet, QString("page-%1-%2-%3x%4")
                                                               .arg(i)
                                                               .arg(kPageTitles[i])
                                                               .arg(screen.width())
                                                               .arg(screen.height())
                                                               .replace(' ', '-')));
            }
        }
        // Restores the size and the first page for later slots.
        sheet->resize(before);
        sheet->Pages()->setCurrentIndex(0);
    }

    // The worked example reaches an agent byte for byte; refusals send nothing.
    void BroadcastPageWorkedExample() {
        // The agent connects before anything is sent, so it receives this slot's alerts.
        auto agent = ConnectAgent();
        QWidget* page = console_->Sheet()->findChild<QWidget*>("broadcastPage_102");
        // Clears earlier notices and questions, so the checks below see only this slot's.
        fixture_->Notifier().Clear();
        confirmer_.Clear();

        // Refused first: AutoDismiss 0 would clear alerts; a tag in the text.
        auto* timer_check = FindControl<QCheckBox>(page, ControlId::kDefaultTimer);
        auto* timer = FindControl<QLineEdit>(page, ControlId::kTimer);
        auto* message = FindControl<QPlainTextEdit>(page, ControlId::kMessageText);
        auto* send = FindControl<QPushButton>(page, ControlId::kSend);
        // Checking this box enables the timer field. Unchecking it restores 120 and disables the
        // field again.
        timer_check->click();
        QVERIFY(timer->isEnabled());
        // A timer of 0 is refused with kBadTimerText.
        timer->setText("0");
        QTest::keyClicks(message, "Fire drill");
        send->click();
        QVERIFY(fixture_->Notifier().HasText(kBadTimerText));
        timer_check->click();
        QCOMPARE(timer->text(), QString("120"));
        QVERIFY(!timer->isEnabled());
        // A tag in the message is refused with kUnsendableText.
        message->setPlainText("<AlertMessage>");
        send->click();
        QVERIFY(fixture_->Notifier().HasText(kUnsendableText));
        // Refused sends never reach the confirmation question.
        QVERIFY(confirmer_.questions.empty());
        message->setPlainText("Fire drill");

        // Level Orange selects its sound and picture.
        auto* level = FindControl<QComboBox>(page, ControlId::kLevelList);
        // One step down from Red is Orange, which also switches the sound and the picture.
        QTest::keyClick(level, Qt::Key_Down);
        QCOMPARE(level->currentText(), QString("Orange"));
        QCOMPARE(FindControl<QComboBox>(page, ControlId::kSoundList)->currentText(),
                 QString("Orange Alert Sound"));
        QVERIFY(!FindControl<QLabel>(page, LevelPicture("Orange"))->isHidden());
        QVERIFY(FindControl<QLabel>(page, LevelPicture("Red"))->isHidden());

        // Unchecking Broadcast All enables the list so that single destinations can be chosen.
        FindControl<QCheckBox>(page, ControlId::kBroadcastAll)->click();
        auto* list = FindControl<QTreeWidget>(page, ControlId::kDestinationList);
        QVERIFY(list->isEnabled());
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            auto* row = list->topLevelItem(i);
            // Selects one alert zone, North, and one subnet zone, Lab.
            row->setSelected(row->text(1) == "North" || row->text(1) == "Lab");
        }
        QVERIFY(test::SaveConsoleScreenshot(page, "broadcast-page-worked-example"));
        send->click();
        // Exactly one question is asked before the send.
        QCOMPARE(confirmer_.questions, std::vector<std::string>{"Send message?"});
        QVERIFY(fixture_->Notifier().HasText("Emergency Alert Message Sent!"));
        const std::string wrapped = NextAlert(*agent);
        // The request the agent receives, compared byte for byte, including the level and sound
        // numbers for Orange and the end marker.
        QCOMPARE(Unwrapped(wrapped),
                 std::string("<VORNA Broadcast><BroadcastMessage>0</BroadcastMessage>"
                             "<AlertZone>North</AlertZone><AlertSubnet>Lab</AlertSubnet>"
                             "<AlertSelf>1</AlertSelf><AlertMessage>Fire drill</AlertMessage>\n"
                             "<AlertLevel>4</AlertLevel>\n<AlertSound>4</AlertSound>\n"
                             "<AlertTimer>-1</AlertTimer>\n<BalloonTitle></BalloonTitle>\n"
                             "</VORNA Broadcast>\r\n#EndOfLine."));

        // Clear Alerts goes to everybody whatever is selected.
        FindControl<QPushButton>(page, ControlId::kClearAlerts)->click();
        QVERIFY(fixture_->Notifier().HasText("Clear alert command sent!"));
        // Clear Alerts sends exactly the request built by BuildClearRequest.
        QCOMPARE(Unwrapped(NextAlert(*agent)), protocol::BuildClearRequest());
        // The console on loopback received the alert too and acted on none of it.
        QTRY_VERIFY(console_->Connection().IgnoredMessages() >= 1);
        // Re-checks Broadcast All for the slots that follow.
        FindControl<QCheckBox>(page, ControlId::kBroadcastAll)->click();
    }

    // AutoDismiss takes three digits, as many as are sent: "3600" cannot be typed.
    void AutoDismissTakesWhatIsSent_data() {
        QTest::addColumn<QString>("page_name");
        QTest::newRow("broadcast") << "broadcastPage_102";
        // Runs once for the Broadcast page and once for the Balloon page, by object name.
        QTest::newRow("balloon") << "balloonPage_156";
    }

    void AutoDismissTakesWhatIsSent() {
        QFETCH(QString, page_name);
        auto agent = ConnectAgent();
        MainSheet* sheet = console_->Sheet();
        QWidget* page = sheet->findChild<QWidget*>(page_name);
        sheet->Pages()->setCurrentWidget(page);
        auto* timer_check = FindControl<QCheckBox>(page, ControlId::kDefaultTimer);
        auto* timer = FindControl<QLineEdit>(page, ControlId::kTimer);
        timer_check->click();
        timer->clear();
        // Four digits are typed, but only three are kept: "3600" becomes "360".
        QTest::keyClicks(timer, "3600");
        QCOMPARE(timer->text(), QString("360"));
        FindControl<QPlainTextEdit>(page, ControlId::kMessageText)
            ->setPlainText("Timer " + page_name);
        FindControl<QPushButton>(page, ControlId::kSend)->click();
        const std::string request = Unwrapped(NextAlert(*agent));
        // The page is restored before the asserts, so a failure cannot leave the timer box checked
        // or the message filled.
        timer_check->click();
        FindControl<QPlainTextEdit>(page, ControlId::kMessageText)->clear();
        sheet->Pages()->setCurrentIndex(0);
        QVERIFY2(request.find("<AlertTimer>360</AlertTimer>") != std::string::npos,
                 request.c_str());
        QCOMPARE(timer->text(), QString("120"));
    }

    void BalloonAndSilentTestPages() {
        auto agent = ConnectAgent();
        MainSheet* sheet = console_->Sheet();
        // Index 1 is the Balloon page.
        sheet->Pages()->setCurrentIndex(1);
        QWidget* balloon = sheet->findChild<QWidget*>("balloonPage_156");
        // The message reads as on the Broadcast page: the alert font.
        QCOMPARE(FindControl<QPlainTextEdit>(balloon, ControlId::kMessageText)->font(),
                 FindControl<QPlainTextEdit>(sheet->findChild<QWidget*>("broadcastPage_102"),
                                             ControlId::kMessageText)
                     ->font());
        // Both pages use the same 20-pixel alert font.
        QCOMPARE(FindControl<QPlainTextEdit>(balloon, ControlId::kMessageText)->font().pixelSize(),
                 20);
        QTest::keyClicks(FindControl<QLineEdit>(balloon, ControlId::kBalloonTitle), "Heads up");
        QTest::keyClicks(FindControl<QPlainTextEdit>(balloon, ControlId::kMessageText),
                         "Lunch is served");
        // Not To Self sets AlertSelf to 0 in the request below.
        FindControl<QCheckBox>(balloon, ControlId::kNotToSelf)->click();
        FindControl<QPushButton>(balloon, ControlId::kSend)->click();
        QCOMPARE(Unwrapped(NextAlert(*agent)),
                 std::string("<VORNA Balloon><BroadcastMessage>1</BroadcastMessage>"
                             "<AlertZone></AlertZone><AlertSubnet></AlertSubnet><AlertSelf>0"
                             "</AlertSelf><AlertMessage>Lunch is served</AlertMessage>\n"
                             "<AlertLevel>0</AlertLevel>\n<AlertSound>0</AlertSound>\n"
                             "<AlertTimer>-1</AlertTimer>\n<BalloonTitle>Heads up"
                             "</BalloonTitle>\n</VORNA Balloon>\r\n#EndOfLine."));
        sheet->Pages()->setCurrentIndex(2);
        QWidget* silent = sheet->findChild<QWidget*>("silentTestingPage_158");
        // Silent Testing sends with every field left empty.
        FindControl<QPushButton>(silent, ControlId::kSend)->click();
        QCOMPARE(Unwrapped(NextAlert(*agent)),
                 std::string("<VORNA TEST><BroadcastMessage>1</BroadcastMessage><AlertZone>"
                             "</AlertZone><AlertSubnet></AlertSubnet><AlertSelf>1</AlertSelf>"
                             "<AlertMessage></AlertMessage>\n<AlertLevel>0</AlertLevel>\n"
                             "<AlertSound>0</AlertSound>\n<AlertTimer></AlertTimer>\n"
                             "<BalloonTitle></BalloonTitle>\n</VORNA TEST>\r\n#EndOfLine."));
        // Returns to the first page for later slots.
        sheet->Pages()->setCurrentIndex(0);
    }

    // After a server restart the console logs on again by itself; its next alert arrives.
    void LogsOnAgainAfterServerRestart() {
        // Cleared so statuses from earlier slots cannot satisfy the waits below.
        statuses_.clear();
        g_server->Stop();
        QVERIFY(QTest::qWaitFor(
            [&] { return statuses_.contains("Socket was disconnected by server.\r\n"); }, 10'000));
        fixture_->Notifier().Clear();
        // Same port, with the default password the console remembered at logon.
        g_server->Restart();
        // The console logs on again by itself within 20 s, showing both relogon statuses.
        QVERIFY(QTest::qWaitFor(
            [&] { return statuses_.contains(QString(kRelogonDoneStatus.data())); }, 20'000));
        QVERIFY(statuses_.contains(QString(kRelogonStatus.data())));
        // Connects a fresh agent, since the previous server took its connections with it.
        auto agent = ConnectAgent();
        QWidget* page = console_->Sheet()->findChild<QWidget*>("broadcastPage_102");
        auto* message = FindControl<QPlainTextEdit>(page, ControlId::kMessageText);
        message->setPlainText("After the restart");
        FindControl<QPushButton>(page, ControlId::kSend)->click();
        QVERIFY(fixture_->Notifier().HasText("Emergency Alert Message Sent!"));
        // Earlier alerts still on screens reach the new agent first, with their time left.
        const std::string wanted = "<AlertMessage>After the restart</AlertMessage>";
        // Reads up to the new message, skipping any earlier alerts the server resends first.
        const std::string received = agent->Receive(std::chrono::milliseconds(8000), wanted);
        QVERIFY2(received.find(wanted) != std::string::npos, received.c_str());
    }

    // The server no longer takes the remembered password: the logon dialog comes back.
    void LogonDialogReturnsWhenLogonAgainIsDeclined() {
        statuses_.clear();
        g_server->Stop();
        QVERIFY(QTest::qWaitFor(
            [&] { return statuses_.contains("Socket was disconnected by server.\r\n"); }, 10'000));
        // The new password makes the server decline the console's remembered one, so the console
        // raises the logon dialog.
        g_server->Restart("changed");
        QVERIFY(QTest::qWaitFor([&] { return console_->Logon() != nullptr; }, 20'000));
        // The main sheet stays visible behind the returned dialog.
        QVERIFY(console_->Sheet()->isVisible());
        // The server closed the declined connection; the console is back in ~2 s.
        QVERIFY(QTest::qWaitFor([&] { return console_->Connection().Connected(); }, 10'000));
        QVERIFY(test::LogOnAgain(*console_, "changed"));
        // Restores the default password on the same port for anything run afterwards.
        g_server->Stop();
        g_server->Restart();
    }

  private:
    test::YesConfirmer confirmer_;
    std::unique_ptr<test::ConsoleUnderTest> fixture_;
    ManagerConsole* console_ = nullptr;
    QStringList statuses_;
    QTimer ticker_;
    QElapsedTimer tick_clock_;
    QElapsedTimer stream_clock_;
    qint64 max_gap_ = 0;
};

class GuiNotifierTest : public QObject {
    Q_OBJECT

  private slots:
    // A notice raised on a worker shows as a message box owned by the GUI thread.
    void NoticeFromWorkerShowsOnGuiThread() {
        platform::GuiNotifier notifier;
        // Show is called off the GUI thread. The thread is joined before the wait, so only the
        // event loop turning inside qWaitFor can make the box appear.
        std::thread worker([&] {
            notifier.Show({"Network Error", "VORNA could not establish socket connection.",
                           platform::NoticeIcon::Error});
        });
        worker.join();
        QMessageBox* box = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    // The box is found among top-level widgets by its object name.
                    if (w->objectName() == platform::kNoticeBoxName && w->isVisible()) {
                        box = qobject_cast<QMessageBox*>(w);
                    }
                }
                return box != nullptr;
            },
            5'000));
        // The box belongs to the GUI thread, not to the worker that raised the notice.
        QCOMPARE(box->thread(), QApplication::instance()->thread());
        QCOMPARE(box->windowTitle(), QString("Network Error"));
        QCOMPARE(box->text(), QString("VORNA could not establish socket connection."));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QVERIFY(test::SaveConsoleScreenshot(box, "notice-box"));
        // Closes the box so it does not stay open into later classes.
        box->button(QMessageBox::Ok)->click();
    }
};

int main(int argc, char** argv) {
    // Set before QApplication is built, since the platform plugin is chosen at construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // One seeded server lives through every class. g_server lets the classes and helpers reach it.
    test::ConsoleServer server(SeedStore);
    g_server = &server;
    // "manager_gui_tests ConsoleTest [qtest options]" runs one class.
    QString only;
    // A first argument ending in "Test" names the class to run. For example, {"manager_gui_tests",
    // "ConsoleTest", "-v2"} becomes {"manager_gui_tests", "-v2"} with argc 2.
    if (argc > 1 && QString(argv[1]).endsWith("Test")) {
        only = argv[1];
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    int failures = 0;
    {
        // The test objects sit in their own block so they are destroyed before the server declared
        // earlier in main.
        GuiNotifierTest notifier_test;
        LogonTest logon_test;
        SlowLogonTest slow_logon_test;
        ConsoleTest console_test;
        // Classes run in this order. ConsoleTest comes last, and its restart slots are its final
        // ones.
        for (QObject* test : std::initializer_list<QObject*>{&notifier_test, &logon_test,
                                                             &slow_logon_test, &console_test}) {
            if (only.isEmpty() || only == test->metaObject()->className()) {
                // qExec returns the number of failed tests, and the sum becomes the exit code.
                failures += QTest::qExec(test, argc, argv);
            }
        }
    }
    // Cleared before the server it points to is destroyed at the end of main.
    g_server = nullptr;
    return failures;
}

#include "console_guitest.moc"

// The console's directory pages against a real vornaserver on loopback (offscreen): each
// change made through a page as the server stores it, the report of a real alert, and
// the update check against a local HTTP server.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <fstream>
#include <mutex>
#include <sstream>

#include "common/message_forms.hpp"
#include "common/protocol_tags.hpp"
#include "common/update_check.hpp"
#include "manager/about_page.hpp"
#include "manager/alert_zones_page.hpp"
#include "manager/canned_messages_page.hpp"
#include "manager/client_management_page.hpp"
#include "manager/find_control.hpp"
#include "manager/manager_console.hpp"
#include "manager/report_writer.hpp"
#include "manager/subnet_zones_page.hpp"
#include "platform/gui_notice.hpp"
#include "platform/registry.hpp"
#include "tests/manager/console_fixture.hpp"
#include "tests/support/agent_registration.hpp"
#include "tests/support/foreground_server.hpp"
#include "tests/support/http_peer.hpp"
#include "tests/support/test_peer.hpp"
#include "tests/support/test_support.hpp"

using namespace vorna;
using namespace vorna::manager;

namespace {

// Store paths under the server's key where zones, subnets, canned messages and client records
// live; the helpers below read these straight from the store file to check what a save on a page
// actually persisted.
const std::string kZonesKey = std::string(platform::kServerKey) + "\\Zones";
const std::string kSubnetsKey = std::string(platform::kServerKey) + "\\Subnets";
const std::string kMessagesKey = std::string(platform::kServerKey) + "\\Messages";
const std::string kClientsKey = std::string(platform::kServerKey) + "\\Clients";
// Three seeded clients: A starts in North, B in East and C in no zone, so the zone tests have a
// member, a member of another zone and a free client to move.
const std::string kGuidA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kGuidB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
const std::string kGuidC = "cccccccccccccccccccccccccccccccc";
// A member of North that no client record has (the agent never registered again).
const std::string kGuidGone = "dddddddddddddddddddddddddddddddd";
// Not seeded: its client record appears only once ReportOfARealAlert registers it as a live agent.
const std::string kAgentGuid = "0123456789abcdef0123456789abcdef";
// Two agents known from earlier runs: the console lists them from its logon on.
const std::string kGuidIn = "11111111111111111111111111111111";
// Seeded with the others, giving five client records in all, which is the count initTestCase waits
// for.
const std::string kGuidOut = "22222222222222222222222222222222";

// Records each notice and shows it as the console does, in a message box.
struct ShowingNotifier : test::RecordingNotifier {
    // Records the notice before showing it, so UpdateCheck can both query the recorded text and
    // find the visible QMessageBox.
    void Show(const platform::Notice& notice) override {
        test::RecordingNotifier::Show(notice);
        shown.Show(notice);
    }
    platform::GuiNotifier shown;
};

// Yes to the first question ("Proceed?"); later ones are asked in a real question box.
struct ShowingConfirmer : Confirmer {
    // Each question text is stored before it is answered, so questions.front() is always the first
    // question and questions.back() the latest.
    void Ask(const std::string& caption, const std::string& text, Answer answer) override {
        questions.push_back(text);
        if (questions.size() == 1) {
            answer(true);
        } else {
            // Later questions get a real box; UpdateCheck answers them by clicking the box's Yes
            // button, which reaches the moved callback.
            asked.Ask(caption, text, std::move(answer));
        }
    }
    std::vector<std::string> questions;
    MessageBoxConfirmer asked;
};

// Writes every seed key inside one transaction, committed after the last key. The LastContact
// values differ on purpose: "20110304123456" is a full timestamp that ClientManagementDeletes
// expects shown as "2011-03-04  12:34:56", "2011" is expected shown unchanged, and the rest are
// empty.
void SeedStore(const std::filesystem::path& path) {
    auto store = platform::RegistryStore::Open(path);
    platform::RegistryStore::Transaction transaction(*store);
    const std::tuple<std::string, const char*, const char*> clients[] = {
        {kGuidA, "PC-A", "20110304123456"},
        {kGuidB, "PC-B", "2011"},
        {kGuidC, "PC-C", ""},
        {kGuidIn, "AGENT-IN", ""},
        {kGuidOut, "AGENT-OUT", ""}};
    for (const auto& [guid, name, contact] : clients) {
        auto key = store->CreateKey(kClientsKey + "\\" + guid);
        key->Write("ComputerName", name);
        key->Write("ClientVersion", "2.9");
        key->Write("LastContact", contact);
        key->Write("LastUsername", "alice");
    }
    // North holds PC-A plus kGuidGone, which has no client record; AlertZonesRoundTrip expects the
    // page to hide kGuidGone and the save to leave it in the store.
    auto north = store->CreateKey(kZonesKey + "\\North");
    north->Write("ZoneDescription", "Floor 1");
    north->CreateSubkey(kGuidA);
    north->CreateSubkey(kGuidGone);
    auto east = store->CreateKey(kZonesKey + "\\East");
    east->CreateSubkey(kGuidB);
    // The single subnet zone; SubnetZonesRoundTrip expects it to remain after its own zone "Lab"
    // is added and removed.
    auto annex = store->CreateKey(kSubnetsKey + "\\Annex");
    annex->Write("ZoneDescription", "Annex network");
    annex->Write("Network", "10.9.0.0");
    annex->Write("Netmask", "255.255.0.0");
    // The single canned message; initTestCase waits for canned.size() == 1 and the final broadcast
    // check expects one entry again.
    store->CreateKey(kMessagesKey + "\\Fire")->Write("MessageText", "Leave by the stairs");
    transaction.Commit();
}

// Opens the store anew on every call, so each poll of a qWaitFor loop reads the file as it stands
// then; a missing key gives an empty list instead of failing.
std::vector<std::string> Subkeys(const std::filesystem::path& db, const std::string& key) {
    auto store = platform::RegistryStore::Open(db);
    auto opened = store->OpenKey(key);
    return opened ? opened->SubkeyNames() : std::vector<std::string>{};
}

// Same fresh open as Subkeys; an absent key gives nullopt, otherwise whatever Read returns for the
// value name.
std::optional<std::string> Value(const std::filesystem::path& db, const std::string& key,
                                 const std::string& name) {
    auto store = platform::RegistryStore::Open(db);
    auto opened = store->OpenKey(key);
    return opened ? opened->Read(name) : std::nullopt;
}

using Names = std::vector<std::string>;

}  // namespace

// QtTest runs the private slots in declaration order against one server and one console, and later
// slots rely on earlier ones: ClientManagementDeletes expects North to hold only kGuidGone after
// AlertZonesRoundTrip moved PC-B in and PC-A out, and ReportNoProgramCanOpenIsTold reuses the
// report path left by ReportOfARealAlert.
class DirectoryPagesTest : public QObject {
    Q_OBJECT

  private slots:
    // Reports go to a temporary folder and the opener only records paths, so no program is
    // launched; the wait blocks until the console's tables show the seeded counts (five clients,
    // two zones, one subnet, one canned message), so every page has data to show.
    void initTestCase() {
        server_ = std::make_unique<test::ConsoleServer>(SeedStore);
        db_ = server_->StorePath();
        ConsoleOptions options;
        options.report_folder = reports_.Path();
        options.report_opener = [this](const QString& path) { opened_.append(path); };
        fixture_ = std::make_unique<test::ConsoleUnderTest>(server_->Port(), confirmer_, options);
        console_ = &fixture_->Console();
        QVERIFY(test::LogOn(*console_));
        QVERIFY(QTest::qWaitFor(
            [&] {
                auto t = console_->Tables();
                return t->clients.size() >= 5 && t->zones.size() == 2 && t->subnets.size() == 1 &&
                       t->canned.size() == 1;
            },
            10'000));
    }

    // The console fixture is destroyed before the server it is connected to.
    void cleanupTestCase() {
        console_ = nullptr;
        fixture_.reset();
        server_.reset();
    }

    // Page 3 is the alert-zone page; before any zone is chosen both Save and the member list are
    // off.
    void AlertZonesRoundTrip() {
        QWidget* page = Show(3);
        auto* combo = FindControl<QComboBox>(page, ControlId::kZoneName);
        auto* members = FindControl<QTreeWidget>(page, ControlId::kMembers);
        auto* others = FindControl<QTreeWidget>(page, ControlId::kNonMembers);
        auto* save = FindControl<QPushButton>(page, ControlId::kSave);
        QVERIFY(!save->isEnabled() && !members->isEnabled());
        QCOMPARE(members->headerItem()->text(1), QString("Friendly Name"));
        // Minimum widths for the friendly-name and version columns; TextFits below checks the
        // shown texts actually fit.
        QVERIFY(members->columnWidth(1) >= 96 && members->columnWidth(2) >= 80);

        // North: PC-A shown; the member without a client record is not.
        Choose(combo, "North");
        QCOMPARE(FindControl<QLineEdit>(page, ControlId::kZoneDescription)->text(),
                 QString("Floor 1"));
        // Column 1 holds the friendly name; only PC-A is listed although North also stores
        // kGuidGone.
        QCOMPARE(Texts(members, 1), QStringList{"PC-A"});
        QVERIFY2(TextFits(members).isEmpty(), qPrintable(TextFits(members)));
        QVERIFY2(TextFits(others).isEmpty(), qPrintable(TextFits(others)));
        QVERIFY(others->findItems("PC-B", Qt::MatchExactly, 1).size() == 1);
        // Nothing selected: told, nothing changes.
        others->clearSelection();
        FindControl<QPushButton>(page, ControlId::kAssign)->click();
        QVERIFY(fixture_->Notifier().HasText(kNothingToAssignText));
        QVERIFY(!save->isEnabled());
        // Edit: PC-B in, PC-A out; the description changes.
        others->findItems("PC-B", Qt::MatchExactly, 1).front()->setSelected(true);
        FindControl<QPushButton>(page, ControlId::kAssign)->click();
        QVERIFY(save->isEnabled());
        members->findItems("PC-A", Qt::MatchExactly, 1).front()->setSelected(true);
        FindControl<QPushButton>(page, ControlId::kUnassign)->click();
        FindControl<QLineEdit>(page, ControlId::kZoneDescription)->setText("Floor 2");
        QVERIFY(test::SaveConsoleScreenshot(page, "page-alert-zones"));
        save->click();
        // The member unknown to the console survives.
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Exact match: PC-A's GUID gone, PC-B's added, and kGuidGone kept because the
                // console never listed it to remove.
                return Subkeys(db_, kZonesKey + "\\North") == Names{kGuidB, kGuidGone};
            },
            5'000));
        QCOMPARE(Value(db_, kZonesKey + "\\North", "ZoneDescription"),
                 std::optional<std::string>("Floor 2"));

        // Create: "+", a new name, one member.
        FindControl<QPushButton>(page, ControlId::kAdd)->click();
        QVERIFY(combo->currentText().isEmpty());
        QTest::keyClicks(combo->lineEdit(), "South");
        QVERIFY(save->isEnabled());
        others->findItems("PC-C", Qt::MatchExactly, 1).front()->setSelected(true);
        FindControl<QPushButton>(page, ControlId::kAssign)->click();
        save->click();
        QVERIFY(QTest::qWaitFor(
            [&] { return Subkeys(db_, kZonesKey + "\\South") == Names{kGuidC}; }, 5'000));
        // No description was typed, so the stored description is an empty string rather than a
        // missing value.
        QCOMPARE(Value(db_, kZonesKey + "\\South", "ZoneDescription"),
                 std::optional<std::string>(""));
        // The server sends the lists again after the save, and the console's table grows to three
        // zones.
        QTRY_COMPARE(console_->Tables()->zones.size(), std::size_t(3));

        // A name that would split lists or paths is refused; nothing is stored.
        FindControl<QPushButton>(page, ControlId::kAdd)->click();
        QTest::keyClicks(combo->lineEdit(), "A;B");
        save->click();
        // The refusal reaches the person through the notifier, with the text for kBadName.
        QVERIFY(fixture_->Notifier().HasText(RefusalText(protocol::DirectoryRefusal::kBadName)));

        // Delete by the name shown, even when the lists are sent again meanwhile with a
        // zone before it.
        Choose(combo, "South");
        // Sent straight over the console's connection, so the server resends the lists with
        // "Aardvark" sorting before "South" and shifting the combo's indices; Remove must still
        // act on the name shown, not on the old index.
        QVERIFY(
            console_->Connection().SendRequest(protocol::BuildZoneUpdate("Aardvark", "", {}).text));
        QTRY_COMPARE(console_->Tables()->zones.size(), std::size_t(4));
        FindControl<QPushButton>(page, ControlId::kRemove)->click();
        // rfind(prefix, 0) == 0 is a starts-with test: the question must open with
        // kRemoveZoneQuestion and name the zone, and the confirmer records it as a warning.
        QVERIFY(confirmer_.questions.back().rfind(std::string(kRemoveZoneQuestion), 0) == 0);
        QVERIFY(confirmer_.questions.back().find("South") != std::string::npos);
        QVERIFY(confirmer_.warned.back());
        QVERIFY(QTest::qWaitFor(
            [&] {
                // South is gone while Aardvark, East and North remain.
                return Subkeys(db_, kZonesKey) == Names{"Aardvark", "East", "North"};
            },
            5'000));
    }

    // Page 4 is the subnet-zone page; choosing Annex loads its stored address and mask.
    void SubnetZonesRoundTrip() {
        QWidget* page = Show(4);
        auto* combo = FindControl<QComboBox>(page, ControlId::kSubnetName);
        Choose(combo, "Annex");
        QCOMPARE(FindControl<QLineEdit>(page, ControlId::kNetwork)->text(), QString("10.9.0.0"));
        QCOMPARE(FindControl<QLineEdit>(page, ControlId::kNetmask)->text(), QString("255.255.0.0"));
        QVERIFY(test::SaveConsoleScreenshot(page, "page-subnet-zones"));
        // Create with blank address fields: four zero octets each.
        FindControl<QPushButton>(page, ControlId::kSubnetAdd)->click();
        QTest::keyClicks(combo->lineEdit(), "Lab");
        FindControl<QPushButton>(page, ControlId::kSave)->click();
        QVERIFY(QTest::qWaitFor(
            [&] { return Value(db_, kSubnetsKey + "\\Lab", "Network") == "0.0.0.0"; }, 5'000));
        QCOMPARE(Value(db_, kSubnetsKey + "\\Lab", "Netmask"),
                 std::optional<std::string>("0.0.0.0"));
        // Edit it.
        QTest::keyClicks(FindControl<QLineEdit>(page, ControlId::kSubnetDescription), "Lab net");
        FindControl<QLineEdit>(page, ControlId::kNetwork)->setText("10.1.0.0");
        FindControl<QLineEdit>(page, ControlId::kNetmask)->setText("255.255.0.0");
        FindControl<QPushButton>(page, ControlId::kSave)->click();
        QVERIFY(QTest::qWaitFor(
            [&] { return Value(db_, kSubnetsKey + "\\Lab", "Network") == "10.1.0.0"; }, 5'000));
        QCOMPARE(Value(db_, kSubnetsKey + "\\Lab", "Netmask"),
                 std::optional<std::string>("255.255.0.0"));
        QCOMPARE(Value(db_, kSubnetsKey + "\\Lab", "ZoneDescription"),
                 std::optional<std::string>("Lab net"));
        // An address out of range is refused.
        FindControl<QLineEdit>(page, ControlId::kNetwork)->clear();
        QTest::keyClicks(FindControl<QLineEdit>(page, ControlId::kNetwork), "10.300.0.0");
        FindControl<QPushButton>(page, ControlId::kSave)->click();
        QVERIFY(fixture_->Notifier().HasText(kBadAddressText));
        // Delete.
        QTRY_COMPARE(console_->Tables()->subnets.size(), std::size_t(2));
        Show(4);
        Choose(combo, "Lab");
        FindControl<QPushButton>(page, ControlId::kSubnetRemove)->click();
        QVERIFY(
            QTest::qWaitFor([&] { return Subkeys(db_, kSubnetsKey) == Names{"Annex"}; }, 5'000));
    }

    // Page 5 is the canned-message page; text and Save stay off until a message is chosen or
    // added.
    void CannedMessagesRoundTrip() {
        QWidget* page = Show(5);
        auto* combo = FindControl<QComboBox>(page, ControlId::kCannedList);
        auto* text = FindControl<QPlainTextEdit>(page, ControlId::kMessageText);
        auto* save = FindControl<QPushButton>(page, ControlId::kSave);
        QVERIFY(!text->isEnabled() && !save->isEnabled());
        Choose(combo, "Fire");
        QCOMPARE(text->toPlainText(), QString("Leave by the stairs"));
        QVERIFY(test::SaveConsoleScreenshot(page, "page-canned-messages"));
        // Create.
        FindControl<QPushButton>(page, ControlId::kAdd)->click();
        QTest::keyClicks(combo->lineEdit(), "Flood");
        QTest::keyClicks(text, "Go upstairs");
        QVERIFY(save->isEnabled());
        save->click();
        QVERIFY(QTest::qWaitFor(
            [&] { return Value(db_, kMessagesKey + "\\Flood", "MessageText") == "Go upstairs"; },
            5'000));
        // Edit; a text too long for one command is refused, not cut.
        QTest::keyClicks(text, "!");
        save->click();
        QVERIFY(QTest::qWaitFor(
            [&] { return Value(db_, kMessagesKey + "\\Flood", "MessageText") == "Go upstairs!"; },
            5'000));
        // 9000 characters plus one typed gives 9001 bytes; the notice names that length and the
        // store keeps "Go upstairs!" because the text is refused, not cut.
        text->setPlainText(QString(9000, 'x'));
        QTest::keyClicks(text, "x");
        save->click();
        QVERIFY(fixture_->Notifier().Texts().back().find("9001 bytes long") != std::string::npos);
        QCOMPARE(Value(db_, kMessagesKey + "\\Flood", "MessageText"),
                 std::optional<std::string>("Go upstairs!"));
        // Delete by the name shown.
        QTRY_COMPARE(console_->Tables()->canned.size(), std::size_t(2));
        Choose(combo, "Flood");
        FindControl<QPushButton>(page, ControlId::kRemove)->click();
        QVERIFY(confirmer_.questions.back().rfind(std::string(kRemoveMessageQuestion), 0) == 0);
        QVERIFY(confirmer_.questions.back().find("Flood") != std::string::npos);
        QVERIFY(confirmer_.warned.back());
        QVERIFY(
            QTest::qWaitFor([&] { return Subkeys(db_, kMessagesKey) == Names{"Fire"}; }, 5'000));
        // The alert pages offer the stored messages.
        QTRY_COMPARE(FindControl<QComboBox>(
                         console_->Sheet()->findChild<QWidget*>("broadcastPage_102"), 1041)
                         ->count(),
                     1);
    }

    // Page 6 is client management; each of the five columns is checked for its header text and a
    // minimum width.
    void ClientManagementDeletes() {
        QWidget* page = Show(6);
        auto* list = FindControl<QTreeWidget>(page, ControlId::kClientList);
        const QStringList headers = {"GUID", "Friendly Name", "Client Version", "Last Contact",
                                     "Username at Console"};
        const int widths[] = {144, 96, 80, 128, 128};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(list->headerItem()->text(i), headers[i]);
            QVERIFY(list->columnWidth(i) >= widths[i]);
        }
        // Finds a row by exact GUID in column 0; nullptr once the row is gone, which is how the
        // deletes are checked in the list.
        auto row = [&](const std::string& guid) {
            auto found = list->findItems(QString::fromStdString(guid), Qt::MatchExactly, 0);
            return found.isEmpty() ? nullptr : found.front();
        };
        QTRY_VERIFY(row(kGuidA) != nullptr);
        // The 14-digit LastContact is shown as date and time with two spaces between them; "2011"
        // is not in that form and is shown as stored.
        QCOMPARE(row(kGuidA)->text(3), QString("2011-03-04  12:34:56"));
        QCOMPARE(row(kGuidB)->text(3), QString("2011"));
        QVERIFY2(TextFits(list).isEmpty(), qPrintable(TextFits(list)));
        QVERIFY(test::SaveConsoleScreenshot(page, "page-client-management"));
        auto* remove = FindControl<QPushButton>(page, ControlId::kDeleteClients);
        // Delete stays off while no client is selected.
        QVERIFY(!remove->isEnabled());
        // Clicking a header sorts; a second click reverses.
        QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {},
                          QPoint(list->header()->sectionPosition(1) + 5, 5));
        const QString first = list->topLevelItem(0)->text(1);
        QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {},
                          QPoint(list->header()->sectionPosition(1) + 5, 5));
        QVERIFY(list->topLevelItem(0)->text(1) != first);
        // Two selected clients: two deletes; their keys and memberships go.
        row(kGuidB)->setSelected(true);
        row(kGuidC)->setSelected(true);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          list->visualItemRect(row(kGuidC)).center());
        row(kGuidB)->setSelected(true);
        row(kGuidC)->setSelected(true);
        // With PC-B and PC-C selected Delete is on, and one confirmation lists both names.
        QVERIFY(remove->isEnabled());
        remove->click();
        const QString question = QString::fromStdString(confirmer_.questions.back());
        QVERIFY2(question.startsWith(kRemoveClientsQuestion.data()) && question.contains("PC-B") &&
                     question.contains("PC-C"),
                 qPrintable(question));
        QVERIFY(confirmer_.warned.back());
        // Both rows leave the list at once, before the store is polled.
        QVERIFY(row(kGuidB) == nullptr && row(kGuidC) == nullptr);
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto clients = Subkeys(db_, kClientsKey);
                return std::find(clients.begin(), clients.end(), kGuidB) == clients.end() &&
                       std::find(clients.begin(), clients.end(), kGuidC) == clients.end();
            },
            5'000));
        // Deleting PC-B also removed its membership: North keeps only kGuidGone and East, whose
        // only member was PC-B, is empty.
        QCOMPARE(Subkeys(db_, kZonesKey + "\\North"), Names{kGuidGone});
        QCOMPARE(Subkeys(db_, kZonesKey + "\\East"), Names{});
        QVERIFY(row(kGuidA) != nullptr);
    }

    // A real alert: the agent acknowledges, the server reports, the console saves the
    // report and a double click opens it.
    void ReportOfARealAlert() {
        // Registers a live agent and waits until its client key appears in the store, so the
        // broadcast can reach it.
        auto agent = test::RegisteredAgent(server_->Port(), kAgentGuid, "AGENT");
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto c = Subkeys(db_, kClientsKey);
                return std::find(c.begin(), c.end(), kAgentGuid) != c.end();
            },
            5'000));
        QWidget* broadcast = Show(0);
        FindControl<QPlainTextEdit>(broadcast, ControlId::kMessageText)
            ->setPlainText("Report drill");
        FindControl<QPushButton>(broadcast, ControlId::kSend)->click();
        // Reads until the closing tag arrives; the ID is the text between "<MessageID>" (11
        // characters) and "</MessageID>", so "<MessageID>42</MessageID>" gives "42".
        const std::string got = agent->Receive(std::chrono::milliseconds(5000), "</MessageID>");
        const auto at = got.find("<MessageID>");
        QVERIFY(at != std::string::npos);
        const std::string id = got.substr(at + 11, got.find("</MessageID>") - at - 11);
        // Acknowledging with that ID lets the server finish the alert and send the console its
        // report.
        agent->Send(protocol::BuildEnvelopedAcknowledgement(id, 1));
        MainSheet* sheet = console_->Sheet();
        // The status bar shows kReportReadyStatus once the report file is written; the wait allows
        // up to 15 seconds.
        QVERIFY(QTest::qWaitFor(
            [&] { return sheet->StatusBar()->StatusText() == QString(kReportReadyStatus.data()); },
            15'000));
        // The report is named after the message ID with ".xls" in the report folder, and the
        // status bar keeps that path.
        const auto path = reports_ / (id + ".xls");
        QCOMPARE(sheet->StatusBar()->ReportPath(), QString::fromStdString(path.string()));
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        const std::string text = content.str();
        // The file must start with the protocol header line, contain the agent's name and GUID
        // separated by a tab, and hold exactly two newlines, as for the header and one agent row.
        QVERIFY2(text.rfind(std::string(protocol::kReportHeaderLine), 0) == 0, text.c_str());
        QVERIFY2(text.find("AGENT\t" + kAgentGuid) != std::string::npos, text.c_str());
        QCOMPARE(std::count(text.begin(), text.end(), '\n'), 2L);
        // A double click on the status text hands the path to report_opener, which only records it
        // in opened_.
        QTest::mouseDClick(sheet->StatusBar()->findChild<QLabel*>("statusText"), Qt::LeftButton);
        QCOMPARE(opened_, QStringList{QString::fromStdString(path.string())});
    }

    // A report no program can open: the person is told, with the file's path.
    void ReportNoProgramCanOpenIsTold() {
        // Reuses the report left by ReportOfARealAlert; an empty path means that test did not get
        // as far.
        MainSheet* sheet = console_->Sheet();
        const QString path = sheet->StatusBar()->ReportPath();
        QVERIFY(!path.isEmpty());
        test::TempDir empty;
        // PATH points at an empty folder, so the desktop opener finds no program; it is restored
        // before QVERIFY, because a failing QVERIFY returns at once and would leave PATH broken
        // for the tests after it.
        const QByteArray path_before = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString(empty.Path().string()));
        sheet->StatusBar()->SetOpener(nullptr);  // the desktop's own opener
        QTest::mouseDClick(sheet->StatusBar()->findChild<QLabel*>("statusText"), Qt::LeftButton);
        const bool told = QTest::qWaitFor(
            [&] {
                const auto texts = fixture_->Notifier().Texts();
                return !texts.empty() && texts.back().find(path.toStdString()) != std::string::npos;
            },
            5'000);
        qputenv("PATH", path_before);
        QVERIFY(told);
    }

    // A new zone with two members, saved; one moved out and saved again: the store holds
    // the one left, the lists never show a client on both sides, and an alert to the zone
    // reaches only the member.
    void NewZoneHoldsWhoWasChosen() {
        // Both agents have seeded records, so they are listed already; registering them makes them
        // reachable for the alert at the end.
        const std::string guid_in = kGuidIn;
        const std::string guid_out = kGuidOut;
        auto agent_in = test::RegisteredAgent(server_->Port(), guid_in, "AGENT-IN");
        auto agent_out = test::RegisteredAgent(server_->Port(), guid_out, "AGENT-OUT");
        QTRY_VERIFY_WITH_TIMEOUT(HasClient(guid_in) && HasClient(guid_out), 5'000);

        QWidget* page = Show(3);
        auto* combo = FindControl<QComboBox>(page, ControlId::kZoneName);
        auto* members = FindControl<QTreeWidget>(page, ControlId::kMembers);
        auto* others = FindControl<QTreeWidget>(page, ControlId::kNonMembers);
        auto* save = FindControl<QPushButton>(page, ControlId::kSave);
        FindControl<QPushButton>(page, ControlId::kAdd)->click();
        QTest::keyClicks(combo->lineEdit(), "West");
        // Both agents are selected in the non-member list, so a single Assign moves both.
        for (const auto& name : {"AGENT-IN", "AGENT-OUT"}) {
            others->findItems(name, Qt::MatchExactly, 1).front()->setSelected(true);
        }
        FindControl<QPushButton>(page, ControlId::kAssign)->click();
        save->click();
        QVERIFY(QTest::qWaitFor(
            [&] {
                // After the first save the store holds both agents under West.
                return Subkeys(db_, kZonesKey + "\\West") == Names{guid_in, guid_out};
            },
            5'000));
        // Waits until the resent lists contain West before comparing the member list, which the
        // page refills from them.
        QTRY_VERIFY_WITH_TIMEOUT(console_->Tables() && FindZone(*console_->Tables(), "West"),
                                 5'000);
        QCOMPARE(Texts(members, 1), (QStringList{"AGENT-IN", "AGENT-OUT"}));
        QVERIFY2(Overlap(members, others).isEmpty(), qPrintable(Overlap(members, others)));

        // One agent is moved out; Overlap is checked before the save and again after the server
        // resends the lists.
        members->findItems("AGENT-OUT", Qt::MatchExactly, 1).front()->setSelected(true);
        FindControl<QPushButton>(page, ControlId::kUnassign)->click();
        QVERIFY(Overlap(members, others).isEmpty());
        save->click();
        QVERIFY(QTest::qWaitFor(
            [&] { return Subkeys(db_, kZonesKey + "\\West") == Names{guid_in}; }, 5'000));
        // With one member, the table's members field equals that single GUID.
        QTRY_VERIFY_WITH_TIMEOUT(FindZone(*console_->Tables(), "West")->members == guid_in, 5'000);
        QVERIFY(Overlap(members, others).isEmpty());

        QWidget* broadcast = Show(0);
        // The checkbox is clicked before the destinations are chosen and once more after sending,
        // so it ends as it started; only the row whose column 1 reads "West" stays selected.
        FindControl<QCheckBox>(broadcast, ControlId::kBroadcastAll)->click();
        auto* list = FindControl<QTreeWidget>(broadcast, ControlId::kDestinationList);
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            list->topLevelItem(i)->setSelected(list->topLevelItem(i)->text(1) == "West");
        }
        FindControl<QPlainTextEdit>(broadcast, ControlId::kMessageText)->setPlainText("West only");
        FindControl<QPushButton>(broadcast, ControlId::kSend)->click();
        FindControl<QCheckBox>(broadcast, ControlId::kBroadcastAll)->click();
        // The member must receive the text within 5 seconds.
        const std::string got = agent_in->Receive(std::chrono::milliseconds(5000), "West only");
        QVERIFY2(got.find("West only") != std::string::npos, got.c_str());
        // The fan-out is one pass: once the member has it, the other would have it too.
        const std::string other = agent_out->Receive(std::chrono::milliseconds(300), "West only");
        QVERIFY2(other.find("West only") == std::string::npos, other.c_str());
    }

    // Cancel, or a changed name, forgets the item chosen: "-" is off and sends nothing.
    void CancelForgetsTheChoice_data() {
        // Each row names the page, its name combo and Remove button, the item to choose, the store
        // key it lives under, and how to make an edit.
        QTest::addColumn<int>("page_index");
        QTest::addColumn<int>("combo_id");
        QTest::addColumn<int>("remove_id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("edit_id");  // the field typed in; 0: the name, and no Cancel
        using C = ControlId;
        const auto id = [](ControlId c) { return static_cast<int>(c); };
        // zone-cancel edits by assigning a client; the "renamed" rows type into the name box; the
        // other rows type into a text field before Cancel.
        QTest::newRow("zone-cancel") << 3 << id(C::kZoneName) << id(C::kRemove) << "North"
                                     << "Zones" << id(C::kAssign);
        QTest::newRow("zone-renamed") << 3 << id(C::kZoneName) << id(C::kRemove) << "North"
                                      << "Zones" << 0;
        QTest::newRow("subnet-cancel") << 4 << id(C::kSubnetName) << id(C::kSubnetRemove) << "Annex"
                                       << "Subnets" << id(C::kSubnetDescription);
        QTest::newRow("canned-cancel") << 5 << id(C::kCannedList) << id(C::kRemove) << "Fire"
                                       << "Messages" << id(C::kMessageText);
        QTest::newRow("canned-renamed") << 5 << id(C::kCannedList) << id(C::kRemove) << "Fire"
                                        << "Messages" << 0;
    }

    void CancelForgetsTheChoice() {
        QFETCH(int, page_index);
        QFETCH(int, combo_id);
        QFETCH(int, remove_id);
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(int, edit_id);
        QWidget* page = Show(page_index);
        auto* combo = FindControl<QComboBox>(page, combo_id);
        auto* remove = FindControl<QPushButton>(page, remove_id);
        // Choosing a stored item enables Remove.
        Choose(combo, name);
        QVERIFY(remove->isEnabled());
        if (edit_id == 0) {
            // Appends "x" to the chosen name, e.g. "North" becomes "Northx", which names no stored
            // item.
            QTest::keyClicks(combo->lineEdit(), "x");
        } else if (edit_id == static_cast<int>(ControlId::kAssign)) {  // assign a client
            auto* others = FindControl<QTreeWidget>(page, ControlId::kNonMembers);
            others->topLevelItem(0)->setSelected(true);
            FindControl<QPushButton>(page, ControlId::kAssign)->click();
        } else {
            QTest::keyClicks(FindControl<QWidget>(page, edit_id), "x");
        }
        // Any of the edits enables Save.
        QVERIFY(FindControl<QPushButton>(page, ControlId::kSave)->isEnabled());
        if (edit_id != 0) {
            // Cancel empties the name box.
            FindControl<QPushButton>(page, ControlId::kCancel)->click();
            QVERIFY(combo->currentText().isEmpty());
        }
        // Remove is off and clicking it asks nothing, so the question count is unchanged.
        QVERIFY(!remove->isEnabled());
        const std::size_t asked = confirmer_.questions.size();
        remove->click();
        QCOMPARE(confirmer_.questions.size(), asked);
        // A later change on the same connection is stored; the chosen item still is.
        const std::string stored_key = std::string(platform::kServerKey) + "\\" + key.toStdString();
        QVERIFY(console_->Connection().SendRequest(
            protocol::BuildCannedUpdate("Marker " + std::string(QTest::currentDataTag()), "m")
                .text));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto m = Subkeys(db_, kMessagesKey);
                return std::find(m.begin(), m.end(),
                                 "Marker " + std::string(QTest::currentDataTag())) != m.end();
            },
            5'000));
        // The chosen item is still stored under its key.
        const auto names = Subkeys(db_, stored_key);
        QVERIFY(std::find(names.begin(), names.end(), name.toStdString()) != names.end());
        // Cancel leaves the page clean for the next row; the renamed rows have not pressed it yet.
        FindControl<QPushButton>(page, ControlId::kCancel)->click();
    }

    // The menu and its accelerators: Alt+? and Alt+/ open the modal "About" with its
    // picture; "Settings" opens the broadcast form on its own; every window has the icon.
    void MenuAndAccelerators() {
        // Checks the main window's icon, then that the menu bar has exactly File and Help.
        MainSheet* sheet = console_->Sheet();
        QVERIFY(!sheet->windowIcon().isNull());
        auto* menu = sheet->findChild<QMenuBar*>("menu_109");
        QVERIFY(menu);
        QStringList titles;
        for (QAction* action : menu->actions()) {
            titles << action->text();
        }
        QCOMPARE(titles, (QStringList{"&File", "&Help"}));
        // Both key combinations must open the same dialog.
        for (const auto& keys : {QKeyCombination(Qt::AltModifier, Qt::Key_Question),
                                 QKeyCombination(Qt::AltModifier, Qt::Key_Slash)}) {
            sheet->activateWindow();  // no window manager hands it back after a dialog
            QVERIFY(QTest::qWaitForWindowActive(sheet));
            QTest::keyClick(sheet, keys.key(), keys.keyboardModifiers());
            QVERIFY(QTest::qWaitFor([&] { return sheet->AboutDialogShown() != nullptr; }, 2'000));
            QDialog* about = sheet->AboutDialogShown();
            // Modal and visible, with an icon, a picture and the version label.
            QVERIFY(about->isModal() && about->isVisible());
            QVERIFY(!about->windowIcon().isNull());
            auto* picture = about->findChild<QLabel*>("aboutPicture_164");
            QVERIFY(picture && !picture->pixmap().isNull());
            QCOMPARE(FindControl<QLabel>(about, ControlId::kVersion)->text(),
                     QString("Version: 2.9"));
            QVERIFY(test::SaveConsoleScreenshot(about, "about-dialog"));
            // Accepting closes the dialog; the wait for AboutDialogShown to return null keeps the
            // next iteration from finding the old dialog.
            about->accept();
            QTRY_VERIFY(sheet->AboutDialogShown() == nullptr);
        }
        // The Settings command opens the broadcast form as a modeless window, its message combo
        // matching the console's canned-message table.
        FindControl<QAction>(sheet, ControlId::kSettingsCommand)->trigger();
        QDialog* form = sheet->BroadcastForm();
        QVERIFY(form && form->isVisible() && !form->isModal());
        QCOMPARE(FindControl<QComboBox>(form, ControlId::kCannedList)->count(),
                 int(console_->Tables()->canned.size()));
        QVERIFY(test::SaveConsoleScreenshot(form, "broadcast-form"));
        form->close();
    }

    // A report identifier that is not a plain name writes nothing and announces nothing.
    void HostileReportIdWritesNothing() {
        // Uses a standalone bridge and a fresh folder, so no server is involved; the writer
        // returns the written path, or nullopt when WriteReport writes nothing.
        test::TempDir folder;
        ConsoleBridge bridge;
        bridge.SetReportWriter([&](const std::string& id, const std::string& details) {
            const auto path = WriteReport(folder.Path(), id, details);
            return path ? std::optional(path->string()) : std::nullopt;
        });
        QSignalSpy written(&bridge, &ConsoleBridge::ReportWritten);
        // IDs with "..", a separator, a leading dot, or nothing at all; none may produce a file or
        // a ReportWritten signal.
        for (const char* id : {"../../etc/evil", "a/b", ".profile", ""}) {
            bridge.OnReport(id, "details");
        }
        bridge.OnReport("fine", "details");
        // Only "fine" is announced, and the folder then holds exactly one entry.
        QTRY_COMPARE(written.count(), 1);
        QCOMPARE(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1L);
    }

  private:
    // Page indices used here: 0 broadcast, 3 alert zones, 4 subnet zones, 5 canned messages, 6
    // client management.
    QWidget* Show(int index) {
        console_->Sheet()->Pages()->setCurrentIndex(index);
        return console_->Sheet()->Pages()->widget(index);
    }

    // setCurrentIndex alone does not emit textActivated, which Qt emits only on user interaction,
    // so it is emitted by hand so the page loads the item as if the person had picked it.
    static void Choose(QComboBox* combo, const QString& name) {
        const int index = combo->findText(name);
        QVERIFY(index >= 0);
        combo->setCurrentIndex(index);
        emit combo->textActivated(name);
    }

    // Reads the console's current tables, so the result can change as the server sends new lists.
    bool HasClient(const std::string& guid) {
        const auto tables = console_->Tables();
        return std::any_of(tables->clients.begin(), tables->clients.end(),
                           [&](const ClientListEntry& c) { return c.guid == guid; });
    }

    // The columns whose header or text is wider than the column.
    static QString TextFits(QTreeWidget* list) {
        QStringList cut;
        for (int i = 0; i < list->columnCount(); ++i) {
            if (list->header()->isSectionHidden(i)) {
                continue;
            }
            // Needed width is the larger of the content hint and the header hint; a 96-pixel
            // column needing 110 adds "Friendly Name (96 < 110)", and an empty string means every
            // visible column fits.
            const int needed = std::max(static_cast<QAbstractItemView*>(list)->sizeHintForColumn(i),
                                        list->header()->sectionSizeHint(i));
            if (list->columnWidth(i) < needed) {
                cut << QString("%1 (%2 < %3)")
                           .arg(list->headerItem()->text(i))
                           .arg(list->columnWidth(i))
                           .arg(needed);
            }
        }
        return cut.join(", ");
    }

    // GUIDs shown in both lists.
    static QString Overlap(QTreeWidget* a, QTreeWidget* b) {
        QStringList both;
        // Compares column 0, the GUID, of every top-level row in both lists.
        for (const QString& guid : Texts(a, 0)) {
            if (Texts(b, 0).contains(guid)) {
                both << guid;
            }
        }
        return both.join(' ');
    }

    // Top-level items only, in their current display order.
    static QStringList Texts(QTreeWidget* list, int column) {
        QStringList texts;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            texts << list->topLevelItem(i)->text(column);
        }
        return texts;
    }

    // Declared before the fixture, so the report folder is destroyed after the console that writes
    // into it.
    test::TempDir reports_;
    std::filesystem::path db_;
    std::unique_ptr<test::ConsoleServer> server_;
    // Declared before fixture_, so it is destroyed after the console that was given it.
    test::YesConfirmer confirmer_;
    std::unique_ptr<test::ConsoleUnderTest> fixture_;
    ManagerConsole* console_ = nullptr;
    // Paths passed to report_opener, in order.
    QStringList opened_;
};

// The update check against a local HTTP server: the answers, and a server that never
// answers while the window keeps running.
class AboutPageTest : public QObject {
    Q_OBJECT

  private slots:
    // "2.10" counts as newer than "2.9", so versions compare by number per part, not as text;
    // "2.8.5" is older and is answered with kUpdateBetaText.
    void UpdateCheck_data() {
        QTest::addColumn<QString>("content");  // empty: no file (404); "hang": never answers
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("told");
        QTest::newRow("newer") << "2.10" << int(UpdateVerdict::Newer)
                               << QString::fromUtf8(kUpdateNewerText.data());
        QTest::newRow("current") << "2.9" << int(UpdateVerdict::Current)
                                 << QString::fromUtf8(kUpdateCurrentText.data());
        QTest::newRow("older") << "2.8.5" << int(UpdateVerdict::Older)
                               << QString::fromUtf8(kUpdateBetaText.data());
        QTest::newRow("404") << "" << int(UpdateVerdict::Unreachable)
                             << QString::fromUtf8(kUpdateConnectFailedText.data());
        QTest::newRow("never-answers") << "hang" << int(UpdateVerdict::Unreachable)
                                       << QString::fromUtf8(kUpdateConnectFailedText.data());
    }

    void UpdateCheck() {
        QFETCH(QString, content);
        QFETCH(int, verdict);
        QFETCH(QString, told);
        // Static, so one HTTP server serves every data row.
        static test::HttpPeer http;
        asio::io_context io;
        // Port 0 lets the system pick a free port; the acceptor listens but io never runs, so a
        // connection is made and no reply ever comes, which the "hang" row needs.
        asio::ip::tcp::acceptor silent(io, {asio::ip::make_address("127.0.0.1"), 0});
        std::string site = http.Base();
        if (content == "hang") {
            site = "http://127.0.0.1:" + std::to_string(silent.local_endpoint().port());
        } else if (!content.isEmpty()) {
            http.Serve(std::string(kVersionFilePath), content.toStdString());
        } else {
            // The local server has no version file below "/missing", so the check gets a 404.
            site += "/missing";  // no version file there: 404
        }
        ShowingNotifier notifier;
        ShowingConfirmer confirmer;
        AboutPage page(confirmer, notifier, site);
        // With a 1.5-second limit the "hang" row ends as Unreachable well within the 10-second
        // wait below.
        page.SetCheckLimit(std::chrono::milliseconds(1500));
        QStringList opened;
        page.SetPageOpener([&](const QString& url) { opened << url; });
        QCOMPARE(FindControl<QLabel>(&page, ControlId::kVersion)->text(), QString("Version: 2.9"));
        QSignalSpy checked(&page, &AboutPage::UpdateChecked);
        // A 20 ms ticker records the longest gap between ticks; if the check blocked the GUI
        // thread for its full 1.5-second limit, gap would be about 1500 and fail the 500 ms bound.
        QTimer ticker;
        QElapsedTimer clock;
        qint64 gap = 0;
        connect(&ticker, &QTimer::timeout, [&] { gap = std::max(gap, clock.restart()); });
        clock.start();
        ticker.start(20);
        // The first question is kUpdateQuestion, which ShowingConfirmer answers yes; the button
        // stays off while the check runs.
        FindControl<QPushButton>(&page, ControlId::kCheckForUpdates)->click();
        QCOMPARE(confirmer.questions.front(), std::string(kUpdateQuestion));
        QVERIFY(page.Checking());
        QVERIFY(!FindControl<QPushButton>(&page, ControlId::kCheckForUpdates)->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return checked.count() == 1; }, 10'000));
        QCOMPARE(checked.at(0).at(0).value<UpdateVerdict>(), UpdateVerdict(verdict));
        // Newer and Older ask a second question; the other verdicts only notify.
        const bool question =
            verdict == int(UpdateVerdict::Newer) || verdict == int(UpdateVerdict::Older);
        QVERIFY2(gap < 500, qPrintable(QString("GUI thread blocked for %1 ms").arg(gap)));
        QVERIFY(test::SaveConsoleScreenshot(&page,
                                            QString("page-about-%1").arg(QTest::currentDataTag())));
        // The verdict as the person sees it: the box over the page, then answered.
        QMessageBox* box = nullptr;
        // Polls the top-level widgets for a visible message box; if several are visible the last
        // one found is used.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) {
                        box = b;
                    }
                }
                return box != nullptr;
            },
            5'000));
        QCOMPARE(box->text(), told);
        QVERIFY(test::SaveConsoleScreenshot(
            box, QString("page-about-%1-verdict").arg(QTest::currentDataTag())));
        if (question) {
            QCOMPARE(QString::fromStdString(confirmer.questions.back()), told);
            // Yes opens the site's software page, recorded by the page opener instead of a
            // browser.
            box->button(QMessageBox::Yes)->click();
            QCOMPARE(opened, QStringList{QString::fromStdString(site) + "/software/vorna/"});
        } else {
            QVERIFY(notifier.HasText(told.toStdString()));
            // Verdicts without a question are notices, closed with Ok.
            box->button(QMessageBox::Ok)->click();
        }
        QTRY_VERIFY(!box->isVisible());
    }
};

int main(int argc, char** argv) {
    // Set before QApplication is built, so the tests need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int failures = 0;
    {
        // The test objects live in their own scope, so they are destroyed while QApplication still
        // exists.
        DirectoryPagesTest pages;
        AboutPageTest about;
        failures += QTest::qExec(&pages, argc, argv);
        failures += QTest::qExec(&about, argc, argv);
    }
    // qExec returns the number of failed tests, so the exit code is nonzero if any test in either
    // class failed.
    return failures;
}

#include "directory_pages_guitest.moc"

// The console's live report of who has not seen an alert, against a real vornaserver
// with simulated agents on the offscreen platform: the exercise box reaches the agents,
// the report names every targeted client in its state, follows the changes while the
// alert is active, and is saved like the acknowledgement report.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <optional>
#include <string>

#include "common/delivery_forms.hpp"
#include "common/message_forms.hpp"
#include "common/message_framer.hpp"
#include "common/protocol_tags.hpp"
#include "common/tag_value.hpp"
#include "manager/find_control.hpp"
#include "manager/manager_console.hpp"
#include "platform/registry.hpp"
#include "tests/manager/console_fixture.hpp"
#include "tests/support/foreground_server.hpp"
#include "tests/support/test_peer.hpp"
#include "tests/support/test_support.hpp"

using namespace vorna;
using namespace vorna::manager;
namespace proto = vorna::protocol;

namespace {

// A simulated agent that registers and reads whole messages.
class Agent {
  public:
    // Connects to the server's port and sends the greeting, the identity line and a registration
    // whose user name is "user-" plus the computer name. It then sends a second greeting and waits
    // for the welcome. `registered` is true only if a message containing kWelcome arrives within
    // Next's polling limit.
    Agent(std::uint16_t port, const std::string& guid, const std::string& name) : peer_(port) {
        peer_.Send(proto::kGreeting);
        peer_.Send(proto::kClientIdentityLine);
        proto::Registration registration;
        registration.guid = guid;
        registration.computer_name = name;
        registration.user_name = "user-" + name;
        peer_.Send(proto::BuildRegistration(registration));
        // The server handles one connection's messages in order: once the greeting is
        // answered, the registration is known.
        peer_.Send(proto::kGreeting);
        registered = Next(proto::kWelcome).has_value();
    }
    // Returns the first framed message that contains the end marker, taken here as a whole alert;
    // any messages before it are discarded.
    std::optional<std::string> NextAlert() { return Next(proto::kEndMarker); }
    // Polls for at most 100 rounds of up to 100 ms each, about ten seconds in all. Matching is by
    // substring. Non-matching messages are dropped, so a later call never sees them.
    std::optional<std::string> Next(std::string_view wanted) {
        for (int round = 0; round < 100; ++round) {
            std::string message;
            // Drains every complete message already buffered before waiting on the socket again.
            while (framer_.Next(message) == proto::MessageFramer::Result::kMessage) {
                if (message.find(wanted) != std::string::npos) {
                    return message;
                }
            }
            framer_.Append(peer_.Receive(std::chrono::milliseconds(100)));
        }
        return std::nullopt;
    }
    void Send(const std::string& message) { peer_.Send(message); }
    bool registered = false;

  private:
    test::TestPeer peer_;
    // The framer is a member, so bytes left after one Next call stay buffered for the next call.
    proto::MessageFramer framer_ = proto::MessageFramer::ForClient();
};

// Each agent gets a distinct 32-character GUID. kGuidC is only written into the server's registry
// and never connects.
const std::string kGuidA(32, 'a');
const std::string kGuidB(32, 'b');
const std::string kGuidC(32, 'c');

}  // namespace

class DeliveryReportTest : public QObject {
    Q_OBJECT

  private slots:
    // The server starts with client C already recorded, so C is known but offline. Reports go to
    // the temporary folder, and the console must be logged on before any test slot runs.
    void initTestCase() {
        // c was seen once and is off during the alert.
        server_ = std::make_unique<test::ConsoleServer>([](const std::filesystem::path& path) {
            auto store = platform::RegistryStore::Open(path);
            // These values mirror what a registration supplies, following the same "user-" plus
            // computer name pattern the agents use.
            auto key = store->CreateKey(std::string(platform::kServerKey) + "\\Clients\\" + kGuidC);
            key->Write("GUID", kGuidC);
            key->Write("ComputerName", "PC-C");
            key->Write("LastUsername", "user-PC-C");
        });
        ConsoleOptions options;
        options.report_folder = reports_.Path();
        fixture_ = std::make_unique<test::ConsoleUnderTest>(server_->Port(), confirmer_, options);
        console_ = &fixture_->Console();
        QVERIFY(test::LogOn(*console_));
    }

    // Clears the raw pointer first, then destroys the console before its server, so the console
    // never outlives the server it is connected to.
    void cleanupTestCase() {
        console_ = nullptr;
        fixture_.reset();
        server_.reset();
    }

    void LiveReportOfAnExercise() {
        Agent a(server_->Port(), kGuidA, "PC-A");
        Agent b(server_->Port(), kGuidB, "PC-B");
        QVERIFY(a.registered && b.registered);
        // Puts the alert text into the first page's control with id 1000. Clicking id 1018 is what
        // sends it, as the NextAlert calls that follow show.
        QWidget* page = console_->Sheet()->Pages()->widget(0);
        FindControl<QPlainTextEdit>(page, 1000)->setPlainText("Fire drill: leave by the stairs.");
        auto* exercise = page->findChild<QCheckBox*>("exerciseCheck");
        QVERIFY(exercise);
        exercise->setChecked(true);
        FindControl<QPushButton>(page, 1018)->click();
        const auto to_a = a.NextAlert();
        QVERIFY(to_a);
        // The exercise box reaches the agent as an AlertExercise element set to 1.
        QVERIFY(proto::Contains(*to_a, "<AlertExercise>1</AlertExercise>"));
        QVERIFY(b.NextAlert());
        // The message id comes from A's alert. If it is missing, the id is empty and the report
        // and file-name checks below fail.
        const std::string id(proto::ExtractValue(*to_a, proto::element::kMessageId).value_or(""));

        auto* button = console_->Sheet()->findChild<QPushButton*>("deliveryReportButton");
        QVERIFY(button);
        QVERIFY(test::SaveConsoleScreenshot(console_->Sheet(), "delivery-report-button"));
        button->click();
        DeliveryReportWindow* window = console_->DeliveryReport();
        QVERIFY(window);
        auto* list = window->findChild<QTreeWidget*>("reportList");
        // Builds a map from column 0 (computer) to column 1 (state), skipping rows whose column 5
        // holds the console's GUID. It is rebuilt on each call, so each wait sees the current
        // list.
        auto states = [&] {
            std::map<std::string, std::string> out;
            // The console's own computer is a recipient too: only the agents count here.
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                if (list->topLevelItem(i)->text(5).toStdString() != test::kConsoleGuid) {
                    out[list->topLevelItem(i)->text(0).toStdString()] =
                        list->topLevelItem(i)->text(1).toStdString();
                }
            }
            return out;
        };
        using States = std::map<std::string, std::string>;
        // qWaitFor keeps processing events for up to 10 s. Connected agents show "sent", and the
        // registry-only client shows "not connected".
        QVERIFY(QTest::qWaitFor(
            [&] {
                return states() ==
                       States{{"PC-A", "sent"}, {"PC-B", "sent"}, {"PC-C", "not connected"}};
            },
            10'000));
        QCOMPARE(window->Report().message_id, id);
        QVERIFY(window->findChild<QLabel*>("exerciseLabel")->isVisible());

        // Live: a shows it, b has nobody logged on; the window follows without a click.
        a.Send(proto::BuildEnvelopedAcknowledgement(id, 1));
        b.Send(proto::BuildAlertOutcome(id, proto::kOutcomeNoSession, "nobody is logged on"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return states() ==
                       States{{"PC-A", "shown"}, {"PC-B", "no session"}, {"PC-C", "not connected"}};
            },
            10'000));
        // Not reached come first, with the reason.
        bool reached_seen = false;
        // Ordering check: once a "shown" or "cleared" row has appeared, no unreached row may
        // follow it.
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = list->topLevelItem(i);
            const bool reached = row->text(1) == "shown" || row->text(1) == "cleared";
            QVERIFY2(reached || !reached_seen, qPrintable(row->text(0)));
            reached_seen = reached_seen || reached;
            if (row->text(0) == "PC-B") {
                QCOMPARE(row->text(2), QString("nobody is logged on"));
            }
        }
        const QString summary = window->findChild<QLabel*>("summaryLabel")->text();
        // The 4 counts PC-A, PC-B, PC-C and the console's own computer. Only PC-A is reached, so
        // the console's row must not count as reached either.
        QVERIFY2(summary.startsWith("EXERCISE") && summary.contains("1 of 4 reached"),
                 qPrintable(summary));
        window->resize(900, 360);
        QVERIFY(test::SaveConsoleScreenshot(window, "delivery-report-live"));

        // Saving writes "<id>-delivery.xls" into the report folder. The file starts with an
        // EXERCISE line ended by CRLF, and each row is tab-separated as computer, GUID, user,
        // state and more fields.
        window->findChild<QPushButton*>("saveButton")->click();
        const auto saved = reports_ / (id + "-delivery.xls");
        QVERIFY(std::filesystem::exists(saved));
        const std::string text = test::ReadFile(saved);
        // rfind at position 0 is a starts-with test.
        QVERIFY(text.rfind("EXERCISE\r\n", 0) == 0);
        QVERIFY(text.find("PC-B\t" + kGuidB + "\tuser-PC-B\tno session\t") != std::string::npos);
    }

  private:
    // Members are destroyed in reverse order, so confirmer_ outlives the console fixture it was
    // given, and the report folder is removed last.
    test::TempDir reports_;
    std::unique_ptr<test::ConsoleServer> server_;
    test::YesConfirmer confirmer_;
    std::unique_ptr<test::ConsoleUnderTest> fixture_;
    ManagerConsole* console_ = nullptr;
};

// Generates main, which runs initTestCase, then each private slot in order, then cleanupTestCase.
QTEST_MAIN(DeliveryReportTest)
#include "delivery_report_guitest.moc"

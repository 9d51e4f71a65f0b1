/*
 * Tests the e-mail side of alert delivery: the pure text helpers (address query, body preparation,
 * server address parsing), one SMTP dialogue through SendAlertMail, and whole runs through
 * EmailBroadcastThread that query an ODBC table and mail each row. The dialogue tests talk to a
 * local SmtpPeer that records each mail and counts connections, and their failure cases use raw
 * asio acceptors that close at once or never speak. Broadcast mode stays quiet on the notifier,
 * while Test mode reports each outcome as one notice. The stop tests check that a stop token or
 * SIGTERM ends a run that is blocked on a silent mail server.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stop_token>

#include "common/message_forms.hpp"
#include "common/protocol_tags.hpp"
#include "platform/registry.hpp"
#include "server/core/trace.hpp"
#include "server/delivery/address_query.hpp"
#include "server/delivery/alert_mail.hpp"
#include "server/delivery/email_broadcast.hpp"
#include "server/delivery/smtp_connection.hpp"
#include "tests/server/delivery_peers.hpp"
#include "tests/support/foreground_server.hpp"
#include "tests/support/test_peer.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace vorna::test::delivery {
namespace {

using server::DeliveryMode;
using server::MailResult;

// Header block expected before every body: it carries the from address and subject that Smtp()
// sets, and ends with an empty line that separates headers from body.
const std::string kHeaders =
    "Priority: Urgent\r\nImportance: high\r\nFrom: alerts@example.org\r\n"
    "To: Undisclosed Recipients\r\nSubject: Emergency\r\n\r\n";

// Only the server address varies between tests, so the from address and subject always match
// kHeaders.
SmtpSettings Smtp(const std::string& address) {
    return {.server_address = address,
            .from_address = "alerts@example.org",
            .subject_line = "Emergency"};
}

// Defaults to a MySQL table in the shared ODBC sources, so most callers name only the DSN; the
// failure test overrides the type and the table.
DatabaseSettings Database(const std::string& dsn, const std::string& type = "MySQL",
                          const std::string& table = OdbcSources::kTable) {
    DatabaseSettings database;
    database.dsn = dsn;
    database.table_name = table;
    database.database_type = type;
    return database;
}

// Only the exact strings "MySQL" and "MS SQL" get a query, and both get the same text. The match
// is case-sensitive ("mysql" gives ""), and an empty result is what later makes an Oracle run fail
// at the query step.
TEST(DeliveryMailText, AddressQueryOnlyForTheTwoDatabaseTypes) {
    struct Case {
        const char* type;
        const char* query;
    };
    for (const Case& c : {Case{"MySQL", "SELECT address, type FROM people"},
                          Case{"MS SQL", "SELECT address, type FROM people"}, Case{"mysql", ""},
                          Case{"Oracle", ""}, Case{"", ""}}) {
        EXPECT_EQ(server::BuildAddressQuery(c.type, "people"), c.query) << c.type;
    }
}

// Bare LF and bare CR each become CRLF while an existing CRLF is kept, and a dot that starts a
// line is doubled. For example, "a\n.\nb" becomes "a\r\n..\r\nb". A dot inside a line ("a.b") is
// untouched, and no trailing CRLF is added.
TEST(DeliveryMailText, BodyGetsCrLfLinesAndDotStuffing) {
    struct Case {
        const char* text;
        const char* body;
    };
    for (const Case& c : {
             Case{"one line", "one line"},
             Case{"a\r\nb", "a\r\nb"},
             Case{"a\nb\rc", "a\r\nb\r\nc"},
             Case{"a\n.\nb", "a\r\n..\r\nb"},
             Case{".starts\r\n..two", "..starts\r\n...two"},
             Case{"a.b\n. c", "a.b\r\n.. c"},
             Case{"", ""},
         }) {
        EXPECT_EQ(server::PrepareMailBody(c.text), c.body) << c.text;
    }
}

// Without a port the host gets 25. "::1" is taken whole as a host, so several colons do not split.
// An empty host, an empty port, 0, 65536 and trailing junk after the digits all give nullopt.
TEST(DeliveryMailText, ServerAddressTakesAnOptionalPort) {
    struct Case {
        const char* text;
        std::optional<std::pair<std::string, int>> parsed;
    };
    for (const Case& c : {
             Case{"mail.example.org", std::pair<std::string, int>{"mail.example.org", 25}},
             Case{"10.0.0.5", std::pair<std::string, int>{"10.0.0.5", 25}},
             Case{"127.0.0.1:2525", std::pair<std::string, int>{"127.0.0.1", 2525}},
             Case{"::1", std::pair<std::string, int>{"::1", 25}},
             Case{"", std::nullopt},
             Case{":25", std::nullopt},
             Case{"host:", std::nullopt},
             Case{"host:0", std::nullopt},
             Case{"host:65536", std::nullopt},
             Case{"host:25x", std::nullopt},
         }) {
        const auto parsed = server::ParseMailServerAddress(c.text);
        // ASSERT rather than EXPECT, because the lines below dereference c.parsed, which would be
        // empty if the presence check failed.
        ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->host, c.parsed->first) << c.text;
            EXPECT_EQ(parsed->port, c.parsed->second) << c.text;
        }
    }
}

// Each test gets a fresh SmtpPeer, notifier and trace buffer. Trace level 99 sends the whole
// dialogue to trace_out, so tests can search it for server replies.
class DeliveryMail : public ::testing::Test {
  protected:
    std::ostringstream trace_out;
    server::Trace trace{99, trace_out};
    RecordingNotifier notices;
    SmtpPeer smtp;
};

// Broadcast mode mails the given text and raises no notice on success. The peer sees one envelope
// sender and exactly one recipient.
TEST_F(DeliveryMail, DialogueCarriesEnvelopeHeadersAndTheWholeBody) {
    const std::string body = "Fire in building B.\nLeave by the east stairs.\n.\nDo not use lifts.";
    EXPECT_EQ(server::SendAlertMail(DeliveryMode::Broadcast, "ann@example.org",
                                    Smtp(smtp.Address()), body, notices, trace),
              MailResult::Sent);
    const auto mails = smtp.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].from, "alerts@example.org");
    EXPECT_EQ(mails[0].to, std::vector<std::string>{"ann@example.org"});
    // The lone "." line arrives as a line of the body instead of ending the message.
    EXPECT_EQ(mails[0].content, kHeaders +
                                    "Fire in building B.\r\nLeave by the east stairs.\r\n.\r\n"
                                    "Do not use lifts.\r\n");
    EXPECT_EQ(notices.Count(), 0u);
}

// Test mode ignores the passed text and sends kTestMailBody, then confirms success with one
// information notice.
TEST_F(DeliveryMail, TestModeSendsTheTestTextAndSaysSo) {
    EXPECT_EQ(server::SendAlertMail(DeliveryMode::Test, "ann@example.org", Smtp(smtp.Address()),
                                    "ignored", notices, trace),
              MailResult::Sent);
    const auto mails = smtp.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].content, kHeaders + std::string(server::kTestMailBody) + "\r\n");
    ASSERT_EQ(notices.Count(), 1u);
    EXPECT_EQ(notices.All()[0].caption, "E-mail Information");
    EXPECT_EQ(notices.All()[0].text, "Connection to e-mail server succeeded!  Test e-mail sent.");
    EXPECT_EQ(notices.All()[0].icon, platform::NoticeIcon::Information);
}

// The peer answers this recipient with a 550 reply. Each mode connects once, which gives two
// connections in all, and no mail is stored.
TEST_F(DeliveryMail, RefusedRecipientStopsTheDialogue) {
    for (DeliveryMode mode : {DeliveryMode::Broadcast, DeliveryMode::Test}) {
        RecordingNotifier seen;
        EXPECT_EQ(server::SendAlertMail(mode, "refused@example.org", Smtp(smtp.Address()), "Fire",
                                        seen, trace),
                  MailResult::Refused);
        // Only Test mode reports the refusal, and its notice text carries the reply code.
        if (mode == DeliveryMode::Test) {
            ASSERT_EQ(seen.Count(), 1u);
            EXPECT_EQ(seen.All()[0].caption, "E-mail Error");
            EXPECT_NE(seen.All()[0].text.find("550"), std::string::npos);
        } else {
            EXPECT_EQ(seen.Count(), 0u);
        }
    }
    EXPECT_EQ(smtp.Connections(), 2u);
    EXPECT_TRUE(smtp.Mails().empty());
    // The server's reply text reaches the trace in both modes.
    EXPECT_NE(trace_out.str().find("550 5.1.1 No such user here"), std::string::npos);
}

TEST_F(DeliveryMail, AddressThatWouldAddCommandsIsNotMailed) {
    // The first address tries to smuggle a second RCPT TO through CRLF, the second holds a bare
    // LF, and the third is empty.
    for (const char* address : {"ann@example.org>\r\nRCPT TO: <eve@example.org", "a\nb", ""}) {
        EXPECT_EQ(server::SendAlertMail(DeliveryMode::Broadcast, address, Smtp(smtp.Address()),
                                        "Fire", notices, trace),
                  MailResult::BadAddress);
    }
    // Zero connections shows these addresses are rejected before any socket is opened.
    EXPECT_EQ(smtp.Connections(), 0u);
}

// Mail servers that cannot be reached, and ones that break the dialogue off.
TEST(DeliveryMailFailures, UnreachableOrBrokenServerStopsWithoutHarm) {
    std::ostringstream trace_out;
    server::Trace trace(99, trace_out);

    // Accepts and closes at once; and accepts and never says anything.
    asio::io_context io;
    // Both acceptors bind port 0, so the system picks free loopback ports that are read back
    // below.
    asio::ip::tcp::acceptor closing(io, {asio::ip::address_v4::loopback(), 0});
    asio::ip::tcp::acceptor silent(io, {asio::ip::address_v4::loopback(), 0});
    // Accepted silent sockets are kept here until the test ends, so the client sees a peer that
    // stays open and says nothing rather than one that closes.
    std::vector<asio::ip::tcp::socket> held;
    std::thread server([&] {
        // Two rounds, one per delivery mode. In each round the closing address is tried before the
        // silent one, as in the case list below.
        for (int i = 0; i < 2; ++i) {
            closing.accept().close();
            held.push_back(silent.accept());
        }
    });

    struct Case {
        std::string address;
        MailResult result;
    };
    const std::string closing_address =
        "127.0.0.1:" + std::to_string(closing.local_endpoint().port());
    const std::string silent_address =
        "127.0.0.1:" + std::to_string(silent.local_endpoint().port());
    // FreeLoopbackPort gives a port with no listener, and the reserved .invalid domain never
    // resolves. A port that fails to parse is also reported as ConnectFailed, not BadAddress.
    const std::vector<Case> cases = {
        {"127.0.0.1:" + std::to_string(FreeLoopbackPort()), MailResult::ConnectFailed},
        {"no-such-host.invalid", MailResult::ConnectFailed},
        {"127.0.0.1:notaport", MailResult::ConnectFailed},
        {closing_address, MailResult::Broken},
        {silent_address, MailResult::Broken},
    };
    for (DeliveryMode mode : {DeliveryMode::Broadcast, DeliveryMode::Test}) {
        for (const Case& c : cases) {
            RecordingNotifier notices;
            // The 300 ms limit bounds how long the silent case waits for a greeting.
            EXPECT_EQ(server::SendAlertMail(mode, "ann@example.org", Smtp(c.address), "Fire",
                                            notices, trace, std::chrono::milliseconds(300)),
                      c.result)
                << c.address;
            if (mode == DeliveryMode::Broadcast) {
                EXPECT_EQ(notices.Count(), 0u) << c.address;
                continue;
            }
            ASSERT_EQ(notices.Count(), 1u) << c.address;
            EXPECT_EQ(notices.All()[0].caption, "E-mail Error");
            // The exact wording is checked only for connect failures; Broken cases just need an
            // error notice.
            if (c.result == MailResult::ConnectFailed) {
                EXPECT_EQ(notices.All()[0].text,
                          "Connection to e-mail server failed.  Check your settings and try "
                          "again.");
            }
        }
    }
    // Returns once the thread has accepted its four connections, two per mode.
    server.join();
}

class DeliveryEmailBroadcast : public DeliveryMail {
  protected:
    // Shared ODBC sources: kThree holds three address rows and kEmpty holds none, both in table
    // kTable.
    const OdbcSources& sources = OdbcSources::Get();
};

TEST_F(DeliveryEmailBroadcast, EveryAddressGetsItsOwnConnectionAndMessage) {
    const auto run = server::EmailBroadcastThread(
        DeliveryMode::Broadcast, "Storm warning.\r\nStay inside.", Database(OdbcSources::kThree),
        Smtp(smtp.Address()), notices, trace);
    EXPECT_TRUE(run.connected);
    EXPECT_TRUE(run.queried);
    EXPECT_EQ(run.rows, 3);
    EXPECT_EQ(run.sent, 3);

    const auto mails = smtp.Mails();
    ASSERT_EQ(mails.size(), 3u);
    std::set<int> peers;
    std::vector<std::string> recipients;
    for (const auto& mail : mails) {
        ASSERT_EQ(mail.to.size(), 1u);
        recipients.push_back(mail.to[0]);
        // The peer's port is the client's local port. Three distinct values show that each address
        // used its own connection.
        peers.insert(mail.peer_port);
        EXPECT_EQ(mail.content, kHeaders + "Storm warning.\r\nStay inside.\r\n");
    }
    // Mails arrive in the order the query returns the rows.
    EXPECT_EQ(recipients, OdbcSources::ThreeAddresses());
    EXPECT_EQ(peers.size(), 3u);
    EXPECT_EQ(smtp.Connections(), 3u);
    EXPECT_EQ(notices.Count(), 0u);
    EXPECT_NE(trace_out.str().find("Result: 3 records were found in table \"people\" of database "
                                   "\"vorna_three\""),
              std::string::npos);
}

// A stopping server must not wait for a mail server that went silent: the step under
// way ends soon after the stop request, and the other addresses are not tried.
TEST_F(DeliveryEmailBroadcast, StopEndsTheRunBetweenStepsAndAddresses) {
    // The listener accepts a single connection and never writes, so the first mail step blocks on
    // the greeting.
    asio::io_context io;
    asio::ip::tcp::acceptor silent(io, {asio::ip::address_v4::loopback(), 0});
    std::atomic<int> accepted{0};
    std::vector<asio::ip::tcp::socket> held;
    std::thread listener([&] {
        held.push_back(silent.accept());
        ++accepted;
    });
    std::stop_source stop;
    // The ten-minute step limit means only the stop token can end this run within the wait below.
    std::future<server::EmailRunResult> run = std::async(std::launch::async, [&] {
        return server::EmailBroadcastThread(
            DeliveryMode::Broadcast, "Fire", Database(OdbcSources::kThree),
            Smtp("127.0.0.1:" + std::to_string(silent.local_endpoint().port())), notices, trace,
            std::chrono::minutes(10), stop.get_token());
    });
    // Waits until the run is blocked on the silent server, so the stop lands during a mail step
    // rather than before the query.
    ASSERT_TRUE(Eventually([&] { return accepted.load() == 1; }));
    stop.request_stop();
    // Without the stop the run would wait ten minutes on the greeting.
    ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto result = run.get();
    EXPECT_EQ(result.sent, 0);
    // Three rows shows the query finished before the stop. Zero sent shows the blocked step ended
    // without a mail.
    EXPECT_EQ(result.rows, 3);
    listener.join();
    EXPECT_EQ(accepted.load(), 1);  // the other two addresses were never tried

    // A run that starts after the stop does not even query.
    const auto late = server::EmailBroadcastThread(
        DeliveryMode::Broadcast, "Fire", Database(OdbcSources::kThree), Smtp(smtp.Address()),
        notices, trace, std::chrono::seconds(20), stop.get_token());
    EXPECT_FALSE(late.connected);
    EXPECT_EQ(smtp.Connections(), 0u);
}

// The real server stopped while its e-mail broadcast waits on a silent mail server:
// one SIGTERM ends it within seconds, not after the mail step's minute.
TEST_F(DeliveryEmailBroadcast, StoppingServerDoesNotWaitForTheMailServer) {
    asio::io_context io;
    asio::ip::tcp::acceptor silent(io, {asio::ip::address_v4::loopback(), 0});
    std::atomic<int> accepted{0};
    std::vector<asio::ip::tcp::socket> held;
    std::thread listener([&] {
        held.push_back(silent.accept());
        ++accepted;
    });
    // The ODBC driver manager leaves its unloaded driver's allocations behind at exit,
    // which a leak checker in the server would turn into a failed exit.
    ScopedEnv no_leak_check("LSAN_OPTIONS", "detect_leaks=0");
    TempDir folder;
    {
        auto store = platform::RegistryStore::Open(folder / "store.db");
        const std::string server(platform::kServerKey);
        auto database = store->OpenKey(server + "\\Database");
        auto mail = store->OpenKey(server + "\\SMTP");
        ASSERT_TRUE(database && mail);
        database->Write("DSN", OdbcSources::kThree);
        database->Write("TableName", OdbcSources::kTable);
        // "MS SQL" is one of the two types that get an address query, so the server's run reaches
        // the mail step.
        database->Write("DatabaseType", "MS SQL");
        mail->Write("Server Address",
                    "127.0.0.1:" + std::to_string(silent.local_endpoint().port()));
        mail->Write("From Address", "alerts@example.org");
    }
    ForegroundServer server(folder.Path());
    TestPeer manager(server.Port());
    manager.Send(*protocol::BuildAuthRequest("admin", "secret"));
    EXPECT_NE(manager.Receive(5s, protocol::kAuthApproved).find(protocol::kAuthApproved),
              std::string::npos);
    protocol::AlertRequest alert;
    // The e-mail marker as the zone list routes the alert to the e-mail broadcast.
    alert.zones = std::string(protocol::kEmailMarker);
    alert.message = "Flood";
    alert.timer = "-1";
    manager.Send(*protocol::BuildBroadcastRequest(alert));
    // The manager sees this reply before the test waits for the mail server to be reached.
    EXPECT_NE(manager.Receive(5s, "E-mail broadcast complete.").find("E-mail broadcast complete."),
              std::string::npos);
    ASSERT_TRUE(Eventually([&] { return accepted.load() == 1; }));

    // A zero exit within five seconds shows the blocked mail step did not hold the server until
    // its own time limit.
    server.Process().Signal(SIGTERM);
    EXPECT_EQ(server.Process().Wait(5s), 0) << server.Process().Output();
    listener.join();
}

TEST_F(DeliveryEmailBroadcast, TestModeCountsTheRowsAndMailsNobody) {
    struct Case {
        const char* dsn;
        int rows;
    };
    // kThree has three rows and kEmpty has none; both runs must leave the mail server untouched.
    for (const Case& c : {Case{OdbcSources::kThree, 3}, Case{OdbcSources::kEmpty, 0}}) {
        RecordingNotifier seen;
        const auto run = server::EmailBroadcastThread(DeliveryMode::Test, "Fire", Database(c.dsn),
                                                      Smtp(smtp.Address()), seen, trace);
        EXPECT_EQ(run.rows, c.rows);
        ASSERT_EQ(seen.Count(), 1u) << c.dsn;
        EXPECT_EQ(seen.All()[0].caption, "Database Information");
        // The notice names the row count, the table and the DSN exactly as they were passed in.
        EXPECT_EQ(seen.All()[0].text, std::to_string(c.rows) +
                                          " records were found in table \"people\" of database \"" +
                                          c.dsn + "\"");
        EXPECT_EQ(seen.All()[0].icon, platform::NoticeIcon::Information);
    }
    EXPECT_EQ(smtp.Connections(), 0u);
}

// An empty table is a successful query: no mail, no connection, and in Broadcast mode no notice.
TEST_F(DeliveryEmailBroadcast, NoRowsNoMail) {
    const auto run =
        server::EmailBroadcastThread(DeliveryMode::Broadcast, "Fire", Database(OdbcSources::kEmpty),
                                     Smtp(smtp.Address()), notices, trace);
    EXPECT_TRUE(run.queried);
    EXPECT_EQ(run.rows, 0);
    EXPECT_EQ(smtp.Connections(), 0u);
    EXPECT_EQ(notices.Count(), 0u);
}

TEST_F(DeliveryEmailBroadcast, DatabaseFailuresRaiseTheirNoticeAndMailNobody) {
    const std::string connect_text =
        "Connection to database server failed.  Check your settings and try again.";
    const std::string query_text =
        "Connection to DSN was successful; however, the query made to the DSN failed.  \r\n"
        "Check your table name setting and try again.";
    struct Case {
        DatabaseSettings database;
        std::string text;
    };
    // An unknown DSN fails at connect, and a missing table fails at the query. "Oracle" fails
    // there too, because no query is built for it. The MS SQL case succeeds and serves as a
    // control.
    const std::vector<Case> cases = {
        {Database("vorna_nowhere"), connect_text},
        {Database(OdbcSources::kThree, "MySQL", "no_such_table"), query_text},
        {Database(OdbcSources::kThree, "Oracle"), query_text},
        {Database(OdbcSources::kThree, "MS SQL"), ""},
    };
    for (DeliveryMode mode : {DeliveryMode::Broadcast, DeliveryMode::Test}) {
        for (const Case& c : cases) {
            RecordingNotifier seen;
            const auto run = server::EmailBroadcastThread(mode, "Fire", c.database,
                                                          Smtp(smtp.Address()), seen, trace);
            // Only the working control case has no text; it must still read all three rows.
            if (c.text.empty()) {
                EXPECT_EQ(run.rows, 3);
                continue;
            }
            // queried stays false whenever the connect or the query step fails.
            EXPECT_FALSE(run.queried) << c.database.dsn << " " << c.database.table_name;
            ASSERT_EQ(seen.Count(), 1u);
            EXPECT_EQ(seen.All()[0].caption, "ODBC Error");
            EXPECT_EQ(seen.All()[0].text, c.text);
            EXPECT_EQ(seen.All()[0].icon, platform::NoticeIcon::Error);
        }
    }
    // Only the "MS SQL" broadcast run mailed: three connections.
    EXPECT_EQ(smtp.Connections(), 3u);
}

}  // namespace
}  // namespace vorna::test::delivery

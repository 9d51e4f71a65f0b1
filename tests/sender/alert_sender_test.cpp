// The sender's exchange against a scripted server on loopback: the exact bytes it sends,
// what it prints at each step, and how each ending maps to its outcome.
#include "sender/alert_sender.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "tests/sender/exchange_settings.hpp"
#include "tests/sender/tls_script_server.hpp"
#include "tests/support/loopback_port.hpp"

namespace vorna::sender {
namespace {

using namespace std::chrono_literals;

// The status line the scripted server sends after the alert. The tests expect its STATUS text
// echoed in the sender's output.
constexpr std::string_view kStatusLine =
    "<VORNA><STATUS>Broadcasting complete.  239 bytes sent to 1 clients.</STATUS></VORNA>";

// A one-connection TLS server that plays its part of the exchange and records what it got.
class ScriptedServer {
  public:
    // How the server answers the credentials: approve, decline, close without a word, never
    // answer, or answer only after the alert has arrived.
    enum class Auth { kApprove, kDecline, kCloseSilently, kSilent, kSilentThenApprove };
    // The defaults give the full exchange: a welcome, an approval, a status, and the connection
    // held open until the sender closes it.
    struct Script {
        bool welcome = true;
        Auth auth = Auth::kApprove;
        bool status = true;
        bool close_after_alert = false;  // else it holds the connection until the sender goes
        // The answers to the credentials and to the alert go in two TLS records cut
        // here, so the sender receives each in two pieces.
        std::size_t split_at = 0;
        // A late approval and the status go in one record, so one receive brings both.
        bool join_late_approval = false;
    };

    // The TLS server runs Serve on its own thread for the one connection it takes, and that thread
    // writes the record fields below.
    explicit ScriptedServer(Script script)
        : script_(script), server_([this](SSL* ssl) { Serve(ssl); }) {}

    const std::string& Fingerprint() const { return server_.Fingerprint(); }
    int Port() const { return server_.Port(); }
    // After the sender returned: the server has played its part, so its records are final.
    void Join() { server_.Join(); }
    // What the server read at each step, and whether the sender closed first. The server thread
    // writes these, so they are read only after Join.
    std::string greeting, identity_and_auth, alert;
    bool sender_closed = false;

  private:
    using Server = test::TlsScriptServer;

    void Serve(SSL* ssl) {
        // Each ReadUntil returns everything read up to and including its marker, as the expected
        // strings in the tests show.
        greeting = Server::ReadUntil(ssl, "yiky yhgnpk");
        if (script_.welcome) {
            Server::Write(ssl, "Welcome!");
            identity_and_auth = Server::ReadUntil(ssl, "</AUTH></VORNA>");
            // A decline or a silent close ends Serve at once, so the alert is never read. The two
            // silent cases fall through and read the alert without having answered.
            switch (script_.auth) {
                case Auth::kApprove:
                    Answer(ssl, "<VORNA><AUTH>APPROVED</AUTH></VORNA>");
                    break;
                case Auth::kDecline:
                    Server::Write(ssl, "<VORNA><AUTH>DECLINED</AUTH></VORNA>");
                    return;
                case Auth::kCloseSilently:
                    return;
                case Auth::kSilent:
                case Auth::kSilentThenApprove:
                    break;
            }
            alert = Server::ReadUntil(ssl, "#EndOfLine.");
            // With join_late_approval, the approval and the status share one write, so one receive
            // brings both. Otherwise a late approval and the status go out as separate answers, in
            // that order.
            if (script_.join_late_approval) {
                Answer(ssl, "<VORNA><AUTH>APPROVED</AUTH></VORNA>" + std::string(kStatusLine));
            } else {
                if (script_.auth == Auth::kSilentThenApprove) {
                    Answer(ssl, "<VORNA><AUTH>APPROVED</AUTH></VORNA>");
                }
                if (script_.status) {
                    Answer(ssl, kStatusLine);
                }
            }
        }
        // Unless told to close, the server keeps reading until the sender ends the connection, and
        // only then sets sender_closed.
        if (!script_.close_after_alert) {
            Server::ReadUntil(ssl, {});
            sender_closed = true;
        }
    }

    // Every answer goes through WriteCut, so split_at cuts the approval and the status line alike.
    void Answer(SSL* ssl, std::string_view bytes) {
        Server::WriteCut(ssl, bytes, script_.split_at);
    }

    Script script_;
    // Last: its thread runs the script, so it ends before the script's records do.
    Server server_;
};

// The loopback logon from the test settings, plus the message, level and sound that appear in the
// expected alert bytes.
AlertParameters Parameters(int port) {
    AlertParameters p = test::LoopbackLogon(port);
    p.alert_message = "Fire drill";
    p.alert_level = 3;
    p.alert_sound = 2;
    return p;
}

ExchangeTimings Timings() {
    return test::QuickTimings();
}

// A server that never answers the credentials is waited for only briefly here.
ExchangeTimings ShortAuthWait() {
    // Only the poll interval is shortened. The tests using this expect the sender to report a 200
    // ms wait for the answer to the credentials.
    ExchangeTimings t = Timings();
    t.auth_poll_interval = 20ms;
    return t;
}

// What the sender writes after the greeting: its identity line, then the credentials from the
// loopback logon.
const std::string kIdentityAndAuth =
    "<VORNA>VORNA Initiator:Version 2.6</VORNA>"
    "<VORNA><AUTH><USERNAME>admin</USERNAME><PASSWORD>secret</PASSWORD></AUTH></VORNA>";

TEST(AlertSenderTest, ApprovedAlertIsConfirmedByTheStatusLine) {
    ScriptedServer server({});
    std::ostringstream out;
    auto p = Parameters(server.Port());
    EXPECT_EQ(AlertSender(out, Timings()).Send(p), SendOutcome::kBroadcastConfirmed);
    server.Join();

    EXPECT_EQ(server.greeting, "yiky yhgnpk");
    EXPECT_EQ(server.identity_and_auth, kIdentityAndAuth);
    // The 42-byte prefix is exactly the identity line, so nothing comes between it and the AUTH
    // block.
    EXPECT_EQ(server.identity_and_auth.substr(0, 42), "<VORNA>VORNA Initiator:Version 2.6</VORNA>");
    // The fields inside the alert are separated by LF, while the container's closing tag and the
    // end marker follow CR LF pairs.
    const std::string alert =
        "<VORNA Broadcast><BroadcastMessage>1</BroadcastMessage><AlertMessage>Fire "
        "drill</AlertMessage>\n<AlertLevel>3</AlertLevel>\n<AlertSound>2</AlertSound>\n"
        "<AlertTimer>120</AlertTimer>\r\n</VORNA Broadcast>\r\n\r\n#EndOfLine.";
    EXPECT_EQ(server.alert, alert);
    EXPECT_TRUE(server.sender_closed);

    // The whole transcript is checked. The password is masked, the server's key is trusted on
    // first use and named by its fingerprint, and the byte count equals the size of the alert
    // above.
    const std::string port = std::to_string(server.Port());
    EXPECT_EQ(out.str(),
              "\r\nServer: 127.0.0.1:" + port +
                  "\r\n"
                  "Username: admin\tPassword: ********\r\n"
                  "Message: Fire drill\r\n\r\n"
                  "Established socket...Attempting connection to 127.0.0.1:" +
                  port +
                  "\r\n\r\n"
                  "Connection Established to 127.0.0.1:" +
                  port +
                  "     Ready.\r\n\r\n"
                  "The server's key " +
                  server.Fingerprint() +
                  " is trusted from now on (first use); another key will be refused.\r\n"
                  "Authentication successful.\r\n"
                  "Preparing VORNA alert message...sending alert message to server...\r\n"
                  "\r\nMessage successfully sent to VORNA Server (" +
                  std::to_string(alert.size()) +
                  " bytes)\r\n\r\n"
                  "Server status: Broadcasting complete.  239 bytes sent to 1 clients.\r\n"
                  "Disconnected from VORNA server.\r\n"
                  "Process completed successfully.\r\n");
}

TEST(AlertSenderTest, DismissOptionsShapeTheAlert) {
    ScriptedServer server({});
    std::ostringstream out;
    auto p = Parameters(server.Port());
    // Disallowing dismissal inserts ClientDismiss 0 right after BroadcastMessage, and an alert
    // time of 0 becomes an AlertTimer of 0.
    p.client_may_dismiss = false;
    p.alert_time = 0;
    EXPECT_EQ(AlertSender(out, Timings()).Send(p), SendOutcome::kBroadcastConfirmed);
    server.Join();
    EXPECT_EQ(server.alert,
              "<VORNA Broadcast><BroadcastMessage>1</BroadcastMessage>"
              "<ClientDismiss>0</ClientDismiss><AlertMessage>Fire drill</AlertMessage>\n"
              "<AlertLevel>3</AlertLevel>\n<AlertSound>2</AlertSound>\n"
              "<AlertTimer>0</AlertTimer>\r\n</VORNA Broadcast>\r\n\r\n#EndOfLine.");
}

TEST(AlertSenderTest, DeclinedCredentialsEndWithTheirOwnOutcome) {
    ScriptedServer server({.auth = ScriptedServer::Auth::kDecline});
    std::ostringstream out;
    EXPECT_EQ(AlertSender(out, Timings()).Send(Parameters(server.Port())),
              SendOutcome::kCredentialsDeclined);
    server.Join();
    // The credentials were still sent in full before the decline came back.
    EXPECT_EQ(server.identity_and_auth, kIdentityAndAuth);
    const std::string text = out.str();
    EXPECT_NE(text.find("Failed to authenticate username/password with server.\r\n"),
              std::string::npos);
    EXPECT_EQ(text.find("Authentication successful."), std::string::npos);
    EXPECT_EQ(text.find("Process completed successfully."), std::string::npos);
    // A decline prints none of the success lines and names exit code 3 in the output.
    EXPECT_NE(text.find("(exit code 3)"), std::string::npos) << text;
}

TEST(AlertSenderTest, NoAnswerToCredentialsIsSaidAndTheAlertStillGoes) {
    // The server never answers the credentials, sends no status and closes after the alert. The
    // outcome still reports the missing answer rather than a lost connection.
    ScriptedServer server(
        {.auth = ScriptedServer::Auth::kSilent, .status = false, .close_after_alert = true});
    std::ostringstream out;
    EXPECT_EQ(AlertSender(out, ShortAuthWait()).Send(Parameters(server.Port())),
              SendOutcome::kNoAuthenticationAnswer);
    server.Join();
    EXPECT_NE(server.alert.find("#EndOfLine."), std::string::npos);
    const std::string text = out.str();
    EXPECT_EQ(text.find("Authentication successful."), std::string::npos) << text;
    EXPECT_NE(text.find("No answer to the username/password from the server within 200 ms; "
                        "sending the alert anyway.\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Message successfully sent"), std::string::npos);
}

TEST(AlertSenderTest, LateApprovalStillCountsWhenTheStatusComes) {
    // The approval comes only after the alert. Once the status arrives, the run counts as
    // confirmed despite the earlier notice.
    ScriptedServer server({.auth = ScriptedServer::Auth::kSilentThenApprove});
    std::ostringstream out;
    EXPECT_EQ(AlertSender(out, ShortAuthWait()).Send(Parameters(server.Port())),
              SendOutcome::kBroadcastConfirmed);
    server.Join();
    const std::string text = out.str();
    EXPECT_NE(text.find("No answer to the username/password"), std::string::npos);
    EXPECT_NE(text.find("Server status: Broadcasting complete."), std::string::npos) << text;
    EXPECT_NE(text.find("Process completed successfully."), std::string::npos);
}

// Cuts all through the answers, in the tags and in the values: the sender joins the
// pieces. (Every third offset: each tag is cut somewhere inside.)
TEST(AlertSenderTest, AnswersSplitAnywhereAreJoined) {
    // Cuts start at 1 and step by 3 up to the status line's length, each with a fresh server and
    // sender.
    for (std::size_t cut = 1; cut < kStatusLine.size(); cut += 3) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        ScriptedServer server({.split_at = cut});
        std::ostringstream out;
        EXPECT_EQ(AlertSender(out, Timings()).Send(Parameters(server.Port())),
                  SendOutcome::kBroadcastConfirmed);
        server.Join();
        const std::string text = out.str();
        EXPECT_NE(text.find("Authentication successful.\r\n"), std::string::npos) << text;
        EXPECT_NE(
            text.find("Server status: Broadcasting complete.  239 bytes sent to 1 clients.\r\n"),
            std::string::npos)
            << text;
    }
}

TEST(AlertSenderTest, ALateApprovalJoinedToTheStatusCountsForBoth) {
    // The approval and the status arrive in one receive. The sender must report both, approval
    // first, with nothing between the two lines.
    ScriptedServer server({.auth = ScriptedServer::Auth::kSilent, .join_late_approval = true});
    std::ostringstream out;
    EXPECT_EQ(AlertSender(out, ShortAuthWait()).Send(Parameters(server.Port())),
              SendOutcome::kBroadcastConfirmed);
    server.Join();
    const std::string text = out.str();
    EXPECT_NE(text.find("sending the alert anyway.\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Authentication successful.\r\nServer status: Broadcasting complete."),
              std::string::npos)
        << text;
}

TEST(AlertSenderTest, ReceivesTimeOut) {
    {
        SCOPED_TRACE("no welcome");
        // Without a welcome the sender never sends its identity, and it gives up after
        // receive_timeout, which its message quotes.
        ScriptedServer server({.welcome = false});
        ExchangeTimings timings = Timings();
        timings.receive_timeout = 300ms;
        std::ostringstream out;
        EXPECT_EQ(AlertSender(out, timings).Send(Parameters(server.Port())),
                  SendOutcome::kTimedOut);
        server.Join();
        EXPECT_TRUE(server.identity_and_auth.empty());
        EXPECT_NE(out.str().find("No answer from the VORNA Server within 300 ms.\r\n"),
                  std::string::npos)
            << out.str();
    }
    {
        SCOPED_TRACE("no status after approval");
        // The server approves but sends no status while keeping the connection open, so only the
        // timeout ends the wait. A timeout of 2 s is printed as "2 seconds".
        ScriptedServer server({.status = false});
        ExchangeTimings timings = Timings();
        timings.receive_timeout = 2s;
        std::ostringstream out;
        EXPECT_EQ(AlertSender(out, timings).Send(Parameters(server.Port())),
                  SendOutcome::kTimedOut);
        server.Join();
        EXPECT_NE(server.alert.find("#EndOfLine."), std::string::npos);
        EXPECT_NE(out.str().find("No broadcast status from the VORNA Server within 2 seconds."),
                  std::string::npos)
            << out.str();
    }
}

TEST(AlertSenderTest, ConnectionClosedWithoutAnAnswerIsAConnectionFailure) {
    // The server closes right after reading the credentials, so the sender must fail before it
    // prepares the alert.
    ScriptedServer server({.auth = ScriptedServer::Auth::kCloseSilently});
    std::ostringstream out;
    EXPECT_EQ(AlertSender(out, Timings()).Send(Parameters(server.Port())),
              SendOutcome::kConnectionFailed);
    server.Join();
    EXPECT_NE(out.str().find("closed the connection before answering the username/password"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(out.str().find("Preparing VORNA alert message"), std::string::npos);
}

TEST(AlertSenderTest, ConnectionLostBeforeTheStatusIsAConnectionFailure) {
    // The server reads the alert and then closes the connection without sending a status.
    ScriptedServer server({.status = false, .close_after_alert = true});
    std::ostringstream out;
    EXPECT_EQ(AlertSender(out, Timings()).Send(Parameters(server.Port())),
              SendOutcome::kConnectionFailed);
    server.Join();
    EXPECT_NE(out.str().find("closed the connection without a broadcast status"), std::string::npos)
        << out.str();
}

TEST(AlertSenderTest, ConnectionFailuresNameTheirStep) {
    const test::RefusingLoopbackPort blocker;  // bound, not listening: connections are refused
    const int refused_port = blocker.Port();

    struct Case {
        const char* name;
        std::string server;
        int port;
        std::string expected;
    };
    // A name that does not resolve and an empty server both fail before connecting. A refused
    // connection and a port past 65535 both end as a failed connection attempt. No case prints the
    // established line.
    const Case cases[] = {
        {"unresolvable", "no-such-host.invalid", 50911,
         "Established socket...Closing socket...\r\n"},
        {"empty server", "", 50911, "Established socket...Closing socket...\r\n"},
        {"refused", "127.0.0.1", refused_port, "Connection attempt failed.\r\n\r\n\r\n"},
        {"port out of range", "127.0.0.1", refused_port + 65536,
         "Connection attempt failed.\r\n\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The port Parameters sets is replaced by each case's own.
        auto p = Parameters(0);
        p.server = c.server;
        p.port = c.port;
        std::ostringstream out;
        EXPECT_EQ(AlertSender(out, Timings()).Send(p), SendOutcome::kConnectionFailed);
        EXPECT_TRUE(out.str().ends_with(c.expected)) << out.str();
        EXPECT_EQ(out.str().find("Connection Established"), std::string::npos);
    }
}

TEST(AlertSenderTest, ValuesTheServerWouldMisreadAreRefusedBeforeConnecting) {
    struct Case {
        const char* name;
        std::string user_name;
        std::string message;
    };
    // Each value holds a closing tag the server would read as the end of a field or of the
    // container.
    const Case cases[] = {
        {"tag in the user name", "admin</USERNAME>", "Fire drill"},
        {"message tag in the message", "admin", "a </AlertMessage> b"},
        {"container tag in the message", "admin", "x</VORNA Broadcast>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Port 1 is never contacted. The refusal comes before any socket is made, as the absent
        // "Established socket" line shows.
        auto p = Parameters(1);
        p.user_name = c.user_name;
        p.alert_message = c.message;
        std::ostringstream out;
        EXPECT_EQ(AlertSender(out, Timings()).Send(p), SendOutcome::kUsageError);
        EXPECT_EQ(out.str().find("Established socket"), std::string::npos) << out.str();
    }
}

}  // namespace
}  // namespace vorna::sender

// The real vornasender program: its command line, and alerts sent through the real
// vornaserver on loopback to a connected client.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/registry.hpp"
#include "protocol/message_forms.hpp"
#include "protocol/protocol_tags.hpp"
#include "tests/sender/tls_script_server.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/foreground_server.hpp"
#include "tests/support/loopback_port.hpp"
#include "tests/support/test_peer.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/tls_test_peer.hpp"

namespace vorna::test {
namespace {

using namespace std::chrono_literals;

// Runs the built vornasender with args and feeds input on standard input. The result holds the
// exit code and both output streams.
RunResult RunSender(const std::vector<std::string>& args, const std::string& input = {}) {
    return Run(ProgramPath("vornasender"), args, input);
}

// With no arguments the usage goes to standard output and the exit code is 1.
TEST(SenderProgramTest, NoArgumentsPrintsTheUsageAsAUsageError) {
    const RunResult result = RunSender({});
    EXPECT_EQ(result.exit_code, 1);
    const std::string& out = result.out;
    // A run of four newlines must appear somewhere, which pins the usage's layout as well as its
    // text.
    EXPECT_NE(out.find("\n\n\n\n"), std::string::npos);
    // The usage is matched piece by piece, with its tabs and spacing exactly as printed. The rest
    // of the -server line is not pinned, so the match resumes at its closing parenthesis.
    EXPECT_NE(out.find("Commandline Parameters:\n"
                       "\t-sendalert\t Send command-line alert message (Required).\n"
                       "\n\t(Parameters with -sendalert)\n"
                       "\t-server\t The address of the VORNA Server. (i.e. "),
              std::string::npos)
        << out;
    EXPECT_NE(
        out.find(")\n\t-port\t The port of the VORNA Server. (Optional; 50911 assumed)\n"
                 "\t-username\t The username of a VORNA Manager. \n"
                 "\t-password\t The password for the provided username.\n"
                 "\t-alertmessage\t The alert message to send.  This should be enclosed in "
                 "\t\t\t double-quotes (\")\n"
                 "\t-alertlevel\t The alert color (Values from 0 to 5 inclusive; Optional\t\t\t "
                 "5 [RED] is assumed.)\n"
                 "\t-alertsound\t The alert sound (Values from 0 to 5 inclusive; Optional\t\t\t "
                 "5 [RED] is assumed.)\n"
                 "\tExample: vornasender -sendalert -server "),
        std::string::npos)
        << out;
    // The example's continuation line comes after a carriage return and line feed, indented by two
    // tabs and a blank.
    EXPECT_NE(out.find("\r\n\t\t -alertmessage \""), std::string::npos);
    // Every exit code is explained.
    for (const char* code : {"\t0\t", "\t1\t", "\t2\t", "\t3\t", "\t4\t", "\t5\t"}) {
        EXPECT_NE(out.find(std::string("\n") + code), std::string::npos) << code;
    }
    // These options are read by the program, yet the usage leaves them out.
    for (const char* unlisted : {"-alerttime", "-noclientdismiss", "-dismissalerts"}) {
        EXPECT_EQ(out.find(unlisted), std::string::npos) << unlisted;
    }
}

// -sendalert counts only as the first argument. Here the run stops with exit code 1 before the
// "Server:" line and without the usage, and standard error names -sendalert.
TEST(SenderProgramTest, FirstArgumentOtherThanSendAlertIsAUsageError) {
    const RunResult result = RunSender({"-server", "127.0.0.1", "-sendalert"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out.find("Server:"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Commandline Parameters:"), std::string::npos);
    EXPECT_NE(result.err.find("-sendalert"), std::string::npos);
}

// A name in the .invalid domain cannot resolve. The socket made before the lookup is closed at
// once, no connection attempt is printed, and the exit code is 2.
TEST(SenderProgramTest, UnresolvableServerClosesTheSocket) {
    const RunResult result =
        RunSender({"-SENDALERT", "-server", "no-such-host.invalid", "-alertmessage", "x"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.out.find("Established socket...Closing socket...\r\n"), std::string::npos)
        << result.out;
    // Standard error gives the port note first and then the lookup failure.
    EXPECT_EQ(result.out.find("Attempting connection"), std::string::npos);
    // Why, on standard error, each on a line of its own; and which port it would have used.
    EXPECT_EQ(result.err,
              "vornasender: note: no -port given, so port 50911 is used; VORNA servers usually "
              "listen on 15202\n"
              "vornasender: cannot find the server \"no-such-host.invalid\": unknown host name\n");
}

// Every case is refused with exit code 1 before the "Server:" line or any socket. Standard error
// starts with the program name and the cause. -check needs -server too, and a misspelt first word
// names both modes.
TEST(SenderProgramTest, CommandLineMistakesAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"-sendalert", "-username", "a", "-alertmessage", "x"}, "-server is missing"},
        {{"-sendalert", "-server", ""}, "-server is missing"},
        {{"-sendalert", "-server", "127.0.0.1", "-port", "0"}, "-port must be a port number"},
        {{"-sendalert", "-server", "127.0.0.1", "-port", "70000"}, "-port must be a port number"},
        {{"-sendalert", "-server", "127.0.0.1", "-port", "abc"}, "-port must be a port number"},
        {{"-check", "-port", "15202"}, "-server is missing"},
        {{"-chekc", "-server", "127.0.0.1"}, "the first argument must be -sendalert or -check"},
    };
    for (const auto& c : cases) {
        // The last argument tells the cases apart in the trace.
        SCOPED_TRACE(c.args.back());
        const RunResult result = RunSender(c.args);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(result.err.starts_with("vornasender: " + c.said)) << result.err;
        EXPECT_EQ(result.out.find("Server:"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("Established socket"), std::string::npos) << result.out;
    }
}

// A loopback port that is bound but not listening refuses the connection. The exit code is 2, and
// standard error carries the system's reason.
TEST(SenderProgramTest, ServerDownFailsTheConnection) {
    const RefusingLoopbackPort blocker;  // bound, not listening: connections are refused
    const std::string port = std::to_string(blocker.Port());

    const RunResult result = RunSender({"-sendalert", "-server", "127.0.0.1", "-port", port});
    EXPECT_EQ(result.exit_code, 2);
    // An empty line stands between the attempt line and the failure line, and both end in a
    // carriage return and line feed.
    EXPECT_NE(result.out.find("Attempting connection to 127.0.0.1:" + port +
                              "\r\n\r\n"
                              "Connection attempt failed.\r\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.err,
              "vornasender: cannot connect to 127.0.0.1:" + port + ": Connection refused\n");
}

// An unreadable password file stops the run with exit code 1 before the "Server:" line. The error
// quotes the path and the system's reason.
TEST(SenderProgramTest, UnreadablePasswordFileStopsBeforeConnecting) {
    TempDir dir;
    const std::string missing = (dir / "missing").string();
    const RunResult result = RunSender({"-sendalert", "-server", "127.0.0.1", "-username", "admin",
                                        "-passwordfile", missing, "-alertmessage", "x"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "vornasender: cannot read the password from the password file \"" +
                              missing + "\": No such file or directory\n");
    EXPECT_EQ(result.out.find("Server:"), std::string::npos) << result.out;
}

// The real server in the foreground on a temporary store, with a client connected.
class SenderAgainstServerTest : public ::testing::Test {
  protected:
    // Starts the server on the test's own folder, then logs a plain client on so broadcasts have a
    // receiver. The client sends an opening line, waits for the 8-byte "Welcome!", and identifies
    // itself.
    void SetUp() override {
        server_.emplace(dir_.Path());
        port_ = server_->Port();

        // client_ needs the port, so it is made only after server_ is up.
        client_.emplace(port_);
        client_->Send("yiky yhgnpk");
        ASSERT_EQ(client_->ReceiveExactly(8, 5s), "Welcome!");
        client_->Send("<VORNA>VORNA Client:Version 2.4.6</VORNA>");
    }

    // Prefixes each run with -sendalert and this server's loopback address and port, and appends
    // the given options after them.
    RunResult Send(std::vector<std::string> options) {
        std::vector<std::string> args = {"-sendalert", "-server", "127.0.0.1", "-port",
                                         std::to_string(port_)};
        args.insert(args.end(), options.begin(), options.end());
        return RunSender(args);
    }

    // Members are destroyed in reverse order, so client_ closes first, server_ stops next and the
    // folder goes last.
    TempDir dir_;
    std::optional<ForegroundServer> server_;
    std::uint16_t port_ = 0;
    std::optional<TestPeer> client_;
};

// Exit code 0 needs the whole path: the logon approved, the broadcast completed by the server, and
// the disconnect lines at the very end.
TEST_F(SenderAgainstServerTest, AlertReachesTheClientAndIsConfirmed) {
    const RunResult result =
        Send({"-username", "admin", "-password", "secret", "-alertmessage", "Evacuate now",
              "-alertlevel", "4", "-alertsound", "3", "-noclientdismiss", "-alerttime", "45"});
    EXPECT_EQ(result.exit_code, 0) << result.out;
    // The password is echoed as eight stars, and its text appears nowhere in the output.
    EXPECT_NE(result.out.find("Username: admin\tPassword: ********\r\n"), std::string::npos);
    EXPECT_EQ(result.out.find("secret"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Authentication successful.\r\n"), std::string::npos);
    EXPECT_NE(result.out.find("Server status: Broadcasting complete."), std::string::npos)
        << result.out;
    EXPECT_TRUE(
        result.out.ends_with("Disconnected from VORNA server.\r\n"
                             "Process completed successfully.\r\n"))
        << result.out;

    // The client receives the alert wrapped with a MessageID of 14 digits and the serial -0001,
    // since it is this server's first alert. -noclientdismiss becomes ClientDismiss 0, and
    // -alerttime 45 becomes the AlertTimer, with the line ends exactly as the pattern lists them.
    const std::string wrapped = client_->Receive(10s, "#EndOfLine.</VORNA>");
    EXPECT_TRUE(std::regex_search(
        wrapped,
        std::regex("<VORNA><MessageID>[0-9]{14}-0001</MessageID><VORNA Broadcast>"
                   "<BroadcastMessage>1</BroadcastMessage><ClientDismiss>0</ClientDismiss>"
                   "<AlertMessage>Evacuate now</AlertMessage>\n<AlertLevel>4</AlertLevel>\n"
                   "<AlertSound>3</AlertSound>\n<AlertTimer>45</AlertTimer>\r\n"
                   "</VORNA Broadcast>\r\n\r\n#EndOfLine.</VORNA>")))
        << wrapped;
}

// "-" reads the password from standard input, and a path reads the file's first line without its
// carriage return.
TEST_F(SenderAgainstServerTest, PasswordComesFromStandardInputOrAFile) {
    TempDir dir;
    WriteFile(dir / "password", "secret\r\nnot this line\n");
    struct Case {
        const char* name;
        std::string source;
        std::string input;
    };
    const Case cases[] = {
        {"standard input", "-", "secret\n"},
        {"file", (dir / "password").string(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result =
            RunSender({"-sendalert", "-server", "127.0.0.1", "-port", std::to_string(port_),
                       "-username", "admin", "-passwordfile", c.source, "-alertmessage", c.name},
                      c.input);
        EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("Password: ********\r\n"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("secret"), std::string::npos) << result.out;
        EXPECT_EQ(result.err.find("secret"), std::string::npos) << result.err;
        // Each run sends its case name as the message, which tells the two deliveries apart.
        EXPECT_NE(client_->Receive(10s, "#EndOfLine.</VORNA>").find(c.name), std::string::npos);
    }
    // The file's second line is not the password.
    WriteFile(dir / "password", "wrong\nsecret\n");
    // The first line, "wrong", is taken as the password, so the logon is declined with exit code
    // 3.
    EXPECT_EQ(Send({"-username", "admin", "-passwordfile", (dir / "password").string()}).exit_code,
              3);
}

// -beep is argument 10: it follows Send's five prefix arguments and the four credential arguments.
// The warnings leave exit code 0 alone and go to standard error only.
TEST_F(SenderAgainstServerTest, WarningsGoToStandardErrorAndTheAlertStillGoes) {
    const std::string long_message(1100, 'm');
    const RunResult result =
        Send({"-username", "admin", "-password", "secret", "-beep", "-alertmessage", long_message});
    EXPECT_EQ(result.exit_code, 0) << result.out;
    EXPECT_EQ(result.err,
              "vornasender: warning: argument 10 (-beep) is not a vornasender option; ignored\n"
              "vornasender: warning: the value of -alertmessage has 1100 characters; only the "
              "first 1023 are sent\n");
    // The client receives exactly the first 1023 characters of the message.
    const std::string wrapped = client_->Receive(10s, "#EndOfLine.</VORNA>");
    EXPECT_NE(wrapped.find("<AlertMessage>" + std::string(1023, 'm') + "</AlertMessage>"),
              std::string::npos)
        << wrapped.size();
}

// -dismissalerts after -alerttime 60 sets the timer to 0, and that 0 reaches the client.
TEST_F(SenderAgainstServerTest, DismissAlertsSendsTheClearTimer) {
    const RunResult result = Send({"-username", "admin", "-password", "secret", "-alertmessage",
                                   "All clear", "-alerttime", "60", "-dismissalerts"});
    EXPECT_EQ(result.exit_code, 0) << result.out;
    const std::string wrapped = client_->Receive(10s, "#EndOfLine.</VORNA>");
    EXPECT_NE(wrapped.find("<AlertTimer>0</AlertTimer>"), std::string::npos) << wrapped;
}

// The attempts are a wrong password, no password and no user name. Each gets exit code 3 and the
// failure line, and no output claims the alert went out.
TEST_F(SenderAgainstServerTest, DeclinedCredentialsBroadcastNothing) {
    const std::vector<std::vector<std::string>> attempts = {
        {"-username", "admin", "-password", "wrong", "-alertmessage", "declined"},
        {"-username", "admin", "-alertmessage", "declined"},
        {"-password", "secret", "-alertmessage", "declined"},
    };
    for (const auto& options : attempts) {
        // options[1] holds the user name or the password value, which names the attempt in the
        // trace.
        SCOPED_TRACE(options[1]);
        const RunResult result = Send(options);
        EXPECT_EQ(result.exit_code, 3) << result.out;
        EXPECT_NE(result.out.find("Failed to authenticate username/password with server.\r\n"),
                  std::string::npos)
            << result.out;
        EXPECT_EQ(result.out.find("Authentication successful."), std::string::npos);
        EXPECT_EQ(result.out.find("Process completed successfully."), std::string::npos);
        // The server closed the connection: nothing may claim the alert went out.
        EXPECT_EQ(result.out.find("successfully sent"), std::string::npos) << result.out;
        EXPECT_NE(result.err.find("declined the username/password; nothing was sent"),
                  std::string::npos)
            << result.err;
    }
    // Had any declined alert gone out it would have used the first MessageID.
    ASSERT_EQ(
        Send({"-username", "admin", "-password", "secret", "-alertmessage", "approved"}).exit_code,
        0);
    // The approved alert still carries -0001 and no "declined" text, so no declined attempt took a
    // MessageID.
    const std::string received = client_->Receive(10s, "#EndOfLine.</VORNA>");
    EXPECT_EQ(received.find("declined"), std::string::npos) << received;
    EXPECT_TRUE(std::regex_search(received, std::regex("-0001</MessageID><VORNA Broadcast>"
                                                       "<BroadcastMessage>1</BroadcastMessage>"
                                                       "<AlertMessage>approved<")))
        << received;
}

// A second connection logs on as a manager, so the server sends it broadcast status and reports.
TEST_F(SenderAgainstServerTest, InitiatorAlertsProduceNoReport) {
    TestPeer manager(port_);
    manager.Send("yiky yhgnpk");
    ASSERT_EQ(manager.ReceiveExactly(8, 5s), "Welcome!");
    manager.Send("<VORNA>VORNA Client:Version 2.4.6</VORNA>");
    manager.Send(
        "<VORNA><AUTH><USERNAME>admin</USERNAME><PASSWORD>secret</PASSWORD></AUTH></VORNA>");
    ASSERT_NE(manager.Receive(10s, "<AUTH>APPROVED</AUTH>").find("<AUTH>APPROVED</AUTH>"),
              std::string::npos);

    ASSERT_EQ(Send({"-username", "admin", "-password", "secret", "-alertmessage", "from sender"})
                  .exit_code,
              0);
    // Waiting for the sender alert's status before the manager's broadcast fixes the MessageIDs:
    // 0001 for the sender and 0002 for the manager.
    std::string seen = manager.Receive(10s, "Broadcasting complete.");
    // A manager's alert is reported 5 seconds later; the sender's earlier one never is.
    manager.Send(
        "<VORNA Broadcast><BroadcastMessage>1</BroadcastMessage><AlertZone></AlertZone>"
        "<AlertSubnet></AlertSubnet><AlertSelf>1</AlertSelf><AlertMessage>from manager"
        "</AlertMessage>\n<AlertLevel>1</AlertLevel>\n<AlertSound>1</AlertSound>\n"
        "<AlertTimer>30</AlertTimer>\n<BalloonTitle></BalloonTitle>\n</VORNA Broadcast>\r\n"
        "#EndOfLine.");
    // Up to 20 seconds covers the report's delay. seen joins both reads, so a -0001 report cannot
    // slip through between them.
    seen += manager.Receive(20s, "</REPORT>");
    EXPECT_TRUE(std::regex_search(seen, std::regex("<REPORTID>[0-9]{14}-0002</REPORTID>"))) << seen;
    EXPECT_FALSE(std::regex_search(seen, std::regex("-0001</REPORTID>"))) << seen;
}

// The probe for monitoring: a logon and nothing else, told by the exit code.
TEST_F(SenderAgainstServerTest, CheckLogsOnAndSendsNothing) {
    TestPeer closed_port_finder(port_);  // keeps the server busy with nothing
    const RefusingLoopbackPort blocker;  // bound, not listening: connections are refused
    const std::string refused_port = std::to_string(blocker.Port());
    struct Case {
        std::string port;
        std::string password;
        int exit_code;
        std::string said;
    };
    // The three outcomes are passed (0), declined (3) and a refused port (2). -alertmessage is
    // given to show that -check ignores it.
    const Case cases[] = {
        {std::to_string(port_), "secret", 0, "Logon check passed; nothing was sent.\r\n"},
        {std::to_string(port_), "wrong", 3, "Failed to authenticate"},
        {refused_port, "secret", 2, "Connection attempt failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password + " on " + c.port);
        const RunResult result =
            RunSender({"-check", "-server", "127.0.0.1", "-port", c.port, "-username", "admin",
                       "-password", c.password, "-alertmessage", "probe"});
        EXPECT_EQ(result.exit_code, c.exit_code) << result.out << result.err;
        EXPECT_NE(result.out.find(c.said), std::string::npos) << result.out;
        // Whatever its outcome, no probe reaches the step that prepares an alert.
        EXPECT_EQ(result.out.find("Preparing VORNA alert message"), std::string::npos);
    }
    // No probe made an alert: the first one after them has the first MessageID.
    ASSERT_EQ(
        Send({"-username", "admin", "-password", "secret", "-alertmessage", "real"}).exit_code, 0);
    const std::string received = client_->Receive(10s, "#EndOfLine.</VORNA>");
    EXPECT_EQ(received.find("probe"), std::string::npos) << received;
    // -0001 on the first real alert shows that no probe took a MessageID.
    EXPECT_NE(received.find("-0001</MessageID>"), std::string::npos) << received;
}

// -report against a server that serves TLS alone: the report of a manager's alert, and
// every other ending, with the same trust checks as -sendalert.
TEST(SenderReportTest, ReportsComeOverTlsFromTheTrustedServerOnly) {
    // With AllowPlaintext at 0 the server speaks only TLS. Every run gets the server's
    // environment, and the cases run in order: the first records the key and the second finds it
    // known.
    TempDir dir;
    ForegroundServerOptions options;
    options.settings["AllowPlaintext"] = "0";
    ForegroundServer server(dir.Path(), options);
    const std::string port = std::to_string(server.Port());

    // A TLS client logs on to receive the broadcast, and a TLS manager logs on to send it.
    TlsTestPeer client(server.Port());
    client.Send(protocol::kGreeting);
    ASSERT_EQ(client.Receive(5s, "Welcome!"), "Welcome!");
    client.Send(protocol::kClientIdentityLine);
    TlsTestPeer manager(server.Port());
    manager.Send(protocol::kGreeting);
    manager.Send(protocol::kClientIdentityLine);
    manager.Send(*protocol::BuildAuthRequest("admin", "secret"));
    ASSERT_NE(manager.Receive(10s, "<AUTH>APPROVED</AUTH>").find("<AUTH>APPROVED</AUTH>"),
              std::string::npos);
    // The manager's alert goes to all. Its MessageID, caught from the client's copy, is the id
    // asked for below.
    protocol::AlertRequest alert;
    alert.broadcast_all = true;
    alert.message = "Gas leak in building B";
    alert.timer = "300";
    manager.Send(*protocol::BuildBroadcastRequest(alert));
    std::smatch id;
    const std::string wrapped = client.Receive(10s, "#EndOfLine.</VORNA>");
    ASSERT_TRUE(std::regex_search(wrapped, id, std::regex("<MessageID>([0-9]{14}-[0-9]{4})<")))
        << wrapped;

    struct Case {
        const char* name;
        std::string id;
        std::string password;
        std::vector<std::string> extra;
        int exit_code;
        std::string said;  // on standard error
        bool report;       // the report's lines on standard output
    };
    // This key has the right form, but the server does not hold it.
    const std::string other_key = "SHA256:" + std::string(64, '0');
    // Pinning the server's own fingerprint passes, an id the server never issued exits with 6, and
    // a pin to another key exits with 2 before any report.
    const Case cases[] = {
        // The first contact records the key; later ones are checked against it.
        {"first use", id[1], "secret", {}, 0, "is trusted from now on (first use)", true},
        {"known key", id[1], "secret", {}, 0, "Report of " + id[1].str() + " (active)", true},
        {"pinned key",
         id[1],
         "secret",
         {"-fingerprint", server.Fingerprint()},
         0,
         "Report of",
         true},
        {"unknown alert", "20000101000000-0001", "secret", {}, 6, "keeps no report", false},
        {"wrong password", id[1], "wrong", {}, 3, "declined the username/password", false},
        {"another pinned key",
         id[1],
         "secret",
         {"-fingerprint", other_key},
         2,
         "is not the trusted key " + other_key,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-report",   c.id,      "-server",   "127.0.0.1",
                                         "-port",     port,      "-username", "admin",
                                         "-password", c.password};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult result =
            test::Run(ProgramPath("vornasender"), args, {}, server.Environment());
        EXPECT_EQ(result.exit_code, c.exit_code) << result.out << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        // The password never appears on standard error, whatever the ending.
        EXPECT_EQ(result.err.find("secret"), std::string::npos) << result.err;
        if (c.report) {
            EXPECT_NE(result.out.find("\tGUID\t"), std::string::npos) << result.out;
        } else {
            EXPECT_EQ(result.out, "");
        }
        // Only the first run may say "first use", because later runs find the key already
        // recorded.
        if (std::string_view(c.name) != "first use") {
            EXPECT_EQ(result.err.find("first use"), std::string::npos) << result.err;
        }
    }
    // The plaintext this server refuses never reached it from the sender.
    EXPECT_EQ(server.Process().Output().find("plaintext is not allowed"), std::string::npos)
        << server.Process().Output();
}

// Every mode refuses a server whose key is not the trusted one before a byte of the
// exchange goes out: the greeting, the user name and the password stay home.
TEST(SenderTrustTest, AServerWithAnotherKeyGetsNoCredentials) {
    // Each mode is tried twice: once with the other key pinned by -fingerprint, and once with it
    // written to a fresh known_servers file named by VORNA_KNOWN_SERVERS.
    const std::string other_key = "SHA256:" + std::string(64, 'a');
    const std::vector<std::string> modes[] = {
        {"-report", "20000101000000-0001"}, {"-sendalert", "-alertmessage", "x"}, {"-check"}};
    for (const bool pinned : {true, false}) {
        for (const auto& mode : modes) {
            SCOPED_TRACE(mode.front() + (pinned ? " with -fingerprint" : " with a known key"));
            TempDir dir;
            std::string received;  // after the handshake, until the sender went
            TlsScriptServer impostor(
                [&received](SSL* ssl) { received = TlsScriptServer::ReadUntil(ssl, {}); });
            const std::string port = std::to_string(impostor.Port());
            std::vector<std::string> args = mode;
            for (const std::string& arg :
                 {std::string("-server"), std::string("127.0.0.1"), std::string("-port"), port,
                  std::string("-username"), std::string("admin"), std::string("-password"),
                  std::string("secret")}) {
                args.push_back(arg);
            }
            if (pinned) {
                args.insert(args.end(), {"-fingerprint", other_key});
            } else {
                std::ofstream(dir / "known_servers")
                    << "127.0.0.1:" << port << ' ' << other_key << '\n';
            }
            const RunResult result =
                test::Run(ProgramPath("vornasender"), args, {},
                          {"VORNA_KNOWN_SERVERS=" + (dir / "known_servers").string()});
            // Join before reading received, because the impostor's thread sets it.
            impostor.Join();
            EXPECT_EQ(result.exit_code, 2) << result.out << result.err;
            EXPECT_NE((result.out + result.err)
                          .find("The server's key " + impostor.Fingerprint() +
                                " is not the trusted key " + other_key),
                      std::string::npos)
                << result.out << result.err;
            // The handshake did complete, so the refusal came from the key check. received stays
            // empty, so not even the greeting was sent.
            EXPECT_TRUE(impostor.Handshake());
            EXPECT_EQ(received, "");
        }
    }
}

}  // namespace
}  // namespace vorna::test

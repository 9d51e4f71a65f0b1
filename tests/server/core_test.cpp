/*
 * Drives the server core end to end over real loopback sockets: each test builds a fresh
 * CoreHarness, connects TestPeers, sends protocol text and checks the exact bytes answered, what
 * the recording directory and alert doubles were handed, the trace text, and the connection table,
 * which is read only on the loop thread through OnLoop. Sending a greeting and waiting for
 * "Welcome!" is the usual barrier, since the server answers it only after handling what came
 * before. The tests cover fixed answers, logon approval and refusal, per-address bounds on slow
 * logons, which kinds of connection may alert or change the directory, password masking, framing
 * of split and coalesced messages, size limits, table capacity, tickles, slow readers, and table
 * order on removal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <optional>
#include <thread>

#include "common/protocol_tags.hpp"
#include "tests/server/core_harness.hpp"
#include "tests/server/peer_messages.hpp"
#include "tests/support/read_by_peer.hpp"
#include "tests/support/test_peer.hpp"

namespace vorna::test {
namespace {

using namespace std::chrono_literals;
namespace proto = vorna::protocol;

// The harness accepts only admin with secret, so this request reaches the authenticator and is
// declined; tests count it in auth_calls.
const std::string kAuthBad =
    "<VORNA><AUTH><USERNAME>admin</USERNAME><PASSWORD>wrong</PASSWORD></AUTH></VORNA>";
// A Broadcast container closed by "\r\n#EndOfLine."; tests compare recorded alert blocks with this
// whole string, end marker included.
const std::string kAlert =
    "<VORNA Broadcast><BroadcastMessage>1</BroadcastMessage><AlertMessage>Fire</AlertMessage>"
    "</VORNA Broadcast>\r\n#EndOfLine.";

// Logs a peer on as a manager and reads everything the approval sends.
std::string LogOn(TestPeer& peer) {
    // The approval, the status line and the DATASTREAM mode message arrive in that order, so
    // reading up to "DATASTREAM" collects the whole answer.
    peer.Send(kAuthOk);
    return peer.Receive(2s, "DATASTREAM");
}

// What the server sends until it answers a greeting, which it does only once it has
// handled everything the peer sent before: a barrier on the server's loop.
std::string ThroughGreeting(TestPeer& peer) {
    // Ten seconds, because a logon still running on a worker holds later messages of the same
    // connection back.
    peer.Send(proto::kGreeting);
    return peer.Receive(10s, "Welcome!");
}

TEST(ServerCoreAnswers, FixedAnswersAreByteExact) {
    CoreHarness server;
    TestPeer peer(server.port);
    peer.Send(proto::kGreeting);
    // "Welcome!" is exactly eight bytes, so this reads the whole answer and nothing that follows
    // it.
    EXPECT_EQ(peer.ReceiveExactly(8, 2s), "Welcome!");

    // Greeting, identity line and registration coalesced: one answer, no kind change.
    TestPeer client(server.port);
    // Three messages in one send; only the greeting should produce an answer.
    client.Send(std::string(proto::kGreeting) + std::string(proto::kClientIdentityLine) +
                kRegistration);
    // One answer, then the one to a second greeting: nothing else in between.
    client.Send(proto::kGreeting);
    // If the coalesced send had produced anything other than one "Welcome!", the text up to the
    // second one would differ.
    EXPECT_EQ(client.Receive(10s, "Welcome!Welcome!"), "Welcome!Welcome!");
    // Position 1 is the second connection, since positions follow the order of acceptance and peer
    // connected first.
    EXPECT_EQ(server.OnLoop([&] { return server.table.At(1).computer_name; }), "PC1");
    // The kind stays at 0 although an identity line arrived in the same receive.
    EXPECT_EQ(server.OnLoop([&] { return static_cast<int>(server.table.At(1).kind); }), 0);
}

TEST(ServerCoreAnswers, DomainNoticeOnlyWhenEnabled) {
    const std::string manager_line = "<VORNA>VORNA Manager</VORNA>";
    for (bool enabled : {false, true}) {
        HarnessOptions options;
        options.dispatcher.domain_authentication_enabled = enabled;
        // A fresh harness each round, since the option is fixed when the dispatcher is built.
        CoreHarness server(options);
        TestPeer peer(server.port);
        peer.Send(manager_line);
        EXPECT_EQ(ThroughGreeting(peer),
                  enabled ? "EnableDomainAuthenticationWelcome!" : "Welcome!")
            << "enabled=" << enabled;
    }
}

TEST(ServerCoreAuthentication, ApprovedManagerGetsStatusWithCountThenStream) {
    CoreHarness server;
    TestPeer other1(server.port), other2(server.port);
    TestPeer manager(server.port);
    // Accepts are asynchronous; waiting for all three makes the status line count 3 and not fewer.
    ASSERT_TRUE(server.WaitForCount(3));
    std::string answer = LogOn(manager);
    EXPECT_EQ(answer, std::string(proto::kAuthApproved) +
                          "<VORNA><STATUS>Clients Connected: 3</STATUS></VORNA>"
                          "<VORNA><MODE>DATASTREAM</MODE></VORNA>");
}

TEST(ServerCoreAuthentication, ApprovedInitiatorGetsExactly36Bytes) {
    CoreHarness server;
    TestPeer sender(server.port);
    sender.Send(proto::kInitiatorIdentityLine);
    sender.Send(kAuthOk);
    EXPECT_EQ(sender.ReceiveExactly(proto::kAuthApproved.size(), 10s), proto::kAuthApproved);
    // A bare "Welcome!" proves nothing else was queued after the approval, and no stream call
    // shows the directory was not sent.
    EXPECT_EQ(ThroughGreeting(sender), "Welcome!") << "nothing after the approval";
    for (const auto& call : server.directory.Calls()) {
        EXPECT_NE(call, "stream");
    }
}

TEST(ServerCoreAuthentication, DeclinesAndCloses) {
    struct Case {
        const char* name;
        std::string request;
        int auth_calls;
    };
    // An expected count of 0 means the request is declined before the authenticator runs; only the
    // wrong password reaches it.
    const Case cases[] = {
        {"wrong password", kAuthBad, 1},
        {"empty password",
         "<VORNA><AUTH><USERNAME>admin</USERNAME><PASSWORD></PASSWORD></AUTH></VORNA>", 0},
        {"empty user",
         "<VORNA><AUTH><USERNAME></USERNAME><PASSWORD>secret</PASSWORD></AUTH></VORNA>", 0},
        {"missing elements", "<VORNA><AUTH></AUTH></VORNA>", 0},
    };
    for (const Case& c : cases) {
        CoreHarness server;
        TestPeer peer(server.port);
        peer.Send(c.request);
        EXPECT_EQ(peer.ReceiveExactly(36, 2s), proto::kAuthDeclined) << c.name;
        EXPECT_TRUE(peer.WaitClosed(2s)) << c.name;
        EXPECT_EQ(server.auth_calls.load(), c.auth_calls) << c.name;
        // The declined connection is also removed from the table after its close.
        EXPECT_TRUE(server.WaitForCount(0)) << c.name;
    }
}

// Slow logons (PAM takes seconds on a wrong password) cannot starve the others: one
// address gets only so many attempts open, beyond them it is declined at once, and
// the local credentials are decided without waiting behind any logon.
TEST(ServerCoreAuthentication, SlowLogonsAreBoundedPerAddress) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    HarnessOptions options;
    // One logon thread, four queue places, at most two open per address; during_logon blocks that
    // thread until release is set.
    options.logons = {.threads = 1, .capacity = 4, .per_address = 2};
    options.during_logon = [released] { released.wait(); };
    // Returns true only for local with pass; any other pair gives nullopt and goes on to the queue
    // and the authenticator.
    options.dispatcher.local_logon = [](const std::string& user, const std::string& password,
                                        const std::string&) {
        return user == "local" && password == "pass" ? std::optional<bool>(true) : std::nullopt;
    };
    CoreHarness server(options);

    std::vector<std::unique_ptr<TestPeer>> waiting;
    for (const char* host : {"127.0.0.1", "127.0.0.1", "127.0.0.2"}) {
        waiting.push_back(std::make_unique<TestPeer>(server.port, "127.0.0.1", host));
        waiting.back()->Send(kAuthBad);
        // WaitForBlocks also waits for the loop to submit the logon, so an empty one-millisecond
        // read means the logon is held, not unread.
        ASSERT_TRUE(server.WaitForBlocks(waiting.size())) << host;
        EXPECT_EQ(waiting.back()->Receive(1ms), "") << host << ": held, not answered";
    }
    // A third attempt from the first address: declined at once, traced.
    TestPeer refused(server.port, "127.0.0.1", "127.0.0.1");
    refused.Send(kAuthBad);
    EXPECT_EQ(refused.ReceiveExactly(36, 2s), proto::kAuthDeclined);
    EXPECT_TRUE(refused.WaitClosed(2s));
    EXPECT_NE(server.OnLoop([&server] { return server.trace_out.str(); })
                  .find("Refused logon from 127.0.0.1"),
              std::string::npos);
    // The local credentials while the logon thread is held up.
    TestPeer local(server.port);
    local.Send("<VORNA><AUTH><USERNAME>local</USERNAME><PASSWORD>pass</PASSWORD></AUTH></VORNA>");
    // Answered while the only logon thread is blocked, so local credentials never wait behind the
    // queue.
    EXPECT_EQ(local.ReceiveExactly(36, 2s), proto::kAuthApproved);

    release.set_value();
    for (auto& peer : waiting) {
        EXPECT_EQ(peer->ReceiveExactly(36, 5s), proto::kAuthDeclined);
    }
    // Three: the refused attempt and the local logon never reached the authenticator.
    EXPECT_EQ(server.auth_calls.load(), 3);
}

TEST(ServerCoreGates, OnlyApprovedConnectionsSendAlertsOrChangeTheDirectory) {
    CoreHarness server;
    TestPeer stranger(server.port);
    stranger.Send("<VORNA><UPDATE><ZONENAME>A</ZONENAME></UPDATE></VORNA>");
    stranger.Send(kAlert);
    // A registration whose text holds the end marker must not broadcast either.
    stranger.Send("<VORNA><ComputerName>#EndOfLine.</ComputerName></VORNA>");
    ThroughGreeting(stranger);
    EXPECT_EQ(server.alerts.Count(), 0u);
    for (const auto& call : server.directory.Calls()) {
        // rfind with position 0 tests whether the call starts with "command".
        EXPECT_EQ(call.rfind("command", 0), std::string::npos) << call;
    }

    TestPeer manager(server.port);
    LogOn(manager);
    manager.Send(kAlert);
    manager.Send("<VORNA><DELETE><GUID>x</GUID></DELETE></VORNA>#EndOfLine.");
    ThroughGreeting(manager);
    // The DELETE block ends with the end marker as well, yet only kAlert counts as a broadcast.
    EXPECT_EQ(server.alerts.Count(), 1u) << "a DELETE block runs the command and no broadcast";
    auto calls = server.directory.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "command DELETE"), 1);

    // An approved sender may send alerts, never directory commands.
    TestPeer sender(server.port);
    sender.Send(proto::kInitiatorIdentityLine);
    sender.Send(kAuthOk);
    sender.Receive(10s, "APPROVED");
    // The UPDATE and the alert arrive together; the alert goes through and the UPDATE is ignored
    // for a sender.
    sender.Send("<VORNA><UPDATE><ZONENAME>B</ZONENAME></UPDATE></VORNA>" + kAlert);
    ThroughGreeting(sender);
    EXPECT_EQ(server.alerts.Count(), 2u);
    calls = server.directory.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "command UPDATE"), 0);
}

TEST(ServerCoreTraces, PasswordsNeverReachTheTrace) {
    // The lowercase password element, and a password cut off by an overlong tail, are checked as
    // well as the usual form.
    CoreHarness server;  // Debug 99: every received message is traced
    TestPeer manager(server.port), stranger(server.port);
    LogOn(manager);
    stranger.Send(
        "<VORNA><AUTH><USERNAME>admin</USERNAME><password>s3cr3t-lower</password>"
        "</AUTH></VORNA>");
    stranger.WaitClosed(2s);
    TestPeer cut(server.port);
    cut.Send("<VORNA><AUTH><USERNAME>admin</USERNAME><PASSWORD>unfinished-secret");
    // 9,000 bytes pass the 8,191-byte block limit, so the message is dropped with its secret still
    // unterminated.
    cut.Send(std::string(9000, 'x'));  // dropped as overlong, never completed
    cut.WaitClosed(2s);
    const std::string traced = server.OnLoop([&] { return server.trace_out.str(); });
    // The manager's logon shows the masked form, proving AUTH messages were traced, just masked.
    EXPECT_NE(traced.find("<PASSWORD>********</PASSWORD>"), std::string::npos) << traced;
    for (const char* secret : {"secret", "s3cr3t-lower", "unfinished-secret"}) {
        EXPECT_EQ(traced.find(secret), std::string::npos) << secret;
    }
}

TEST(ServerCoreGates, UpdateRunsBeforeAuthInOneBlock) {
    CoreHarness server;
    TestPeer manager(server.port);
    LogOn(manager);
    // substr(7) drops kAuthOk's first seven bytes, the length of "<VORNA>", so the UPDATE and the
    // AUTH share one envelope and form one block.
    manager.Send("<VORNA><UPDATE><ZONENAME>A</ZONENAME></UPDATE>" + kAuthOk.substr(7));
    manager.Receive(1s, "DATASTREAM");
    auto calls = server.directory.Calls();
    auto update = std::find(calls.begin(), calls.end(), "command UPDATE");
    ASSERT_NE(update, calls.end());
    // The stream call, sent after approval, comes after the update in the recorded calls, so the
    // UPDATE ran first.
    EXPECT_NE(std::find(update, calls.end(), "stream"), calls.end());
}

TEST(ServerCoreConnections, ConnectAndCloseLeavesTheTableAsItWas) {
    CoreHarness server;
    TestPeer stays(server.port);
    ASSERT_TRUE(server.WaitForCount(1));
    for (int i = 0; i < 20; ++i) {
        // Each peer connects and is destroyed at the end of the loop body, closing straight away.
        TestPeer brief(server.port);
    }
    EXPECT_TRUE(server.WaitForCount(1));
}

TEST(ServerCoreConnections, MessagesUpToTheBlockLimitArriveWholeLongerOnesDropThePeer) {
    CoreHarness server;
    // Exactly 8,191 bytes, in two sends: handed on whole, once.
    TestPeer peer(server.port);
    // Adding 8, the length of "</VORNA>", ends the registration at its last envelope close; 'c's
    // are then inserted inside ComputerName to bring it to exactly 8,191 bytes.
    std::string registration = kRegistration.substr(0, kRegistration.rfind("</VORNA>") + 8);
    registration.insert(registration.find("</ComputerName>"),
                        std::string(8191 - registration.size(), 'c'));
    ASSERT_EQ(registration.size(), 8191u);
    peer.Send(registration.substr(0, 5000));
    // The second piece goes out only once the server has read the first, so the two arrive in
    // separate reads.
    ASSERT_TRUE(WaitReadByPeer(peer.Fd()));
    peer.Send(registration.substr(5000));
    peer.Send(proto::kGreeting);
    EXPECT_EQ(peer.ReceiveExactly(8, 2s), "Welcome!");
    auto sizes = server.BlockSizes();
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), 8191u), sizes.end());
    // The stored computer name holds 1,023 bytes though the element in the block is thousands
    // long.
    EXPECT_EQ(server.OnLoop([&] { return server.table.At(0).computer_name.size(); }), 1023u);

    // 20,000 bytes of one unfinished message: the peer is dropped, with a trace.
    TestPeer flooder(server.port);
    ASSERT_TRUE(server.WaitForCount(2));
    // Twenty thousand bytes with no end: once past 8,191 the peer is dropped.
    flooder.Send("<VORNA><ComputerName>" + std::string(20000, 'x'));
    EXPECT_TRUE(flooder.WaitClosed(2s));
    EXPECT_TRUE(server.WaitForCount(1));
    EXPECT_NE(server.OnLoop([&] { return server.trace_out.str(); })
                  .find("Message longer than 8191 bytes on socket"),
              std::string::npos);
    for (auto size : server.BlockSizes()) {
        EXPECT_LE(size, 8191u);
    }
}

// TCP cuts a message wherever it likes and the pieces may arrive far apart (the second
// sent only once the server has read the first): each message still takes effect once,
// whole.
TEST(ServerCoreFraming, SplitMessagesTakeEffectOnceWhole) {
    // 1,500 'a's make the alert longer than 1,460, so the last offset below falls inside it.
    const std::string long_alert =
        "<VORNA Broadcast><BroadcastMessage>1</BroadcastMessage><AlertMessage>" +
        std::string(1500, 'a') + "</AlertMessage></VORNA Broadcast>\r\n#EndOfLine.";
    struct Form {
        const char* name;
        std::string text;
        std::string_view end;  // the marker that completes it
    };
    const Form forms[] = {
        {"alert", long_alert, proto::kEndMarker},
        {"auth", kAuthOk, proto::kEnvelopeClose},
        {"registration", kRegistration, proto::kEnvelopeClose},
    };
    for (const Form& form : forms) {
        // For the two shorter forms the last offset is capped at size minus one, so the second
        // piece is never empty.
        const std::size_t offsets[] = {
            1,                                                  // one byte, then the rest
            4,                                                  // inside the opening tag
            form.text.rfind(form.end),                          // just before the end marker
            form.text.rfind(form.end) + 3,                      // inside the end marker
            std::min<std::size_t>(1460, form.text.size() - 1),  // one segment's worth
        };
        for (std::size_t offset : offsets) {
            // With apart false both pieces may reach the server in one read; with true the second
            // is sent only after the first was read.
            for (const bool apart : {false, true}) {
                SCOPED_TRACE(std::string(form.name) + " split at " + std::to_string(offset) +
                             (apart ? ", two receives" : ", sent at once"));
                CoreHarness server;
                TestPeer peer(server.port);
                // Alerts count only from an approved connection, so the peer logs on first.
                if (form.name == std::string("alert")) {
                    LogOn(peer);
                }
                peer.Send(form.text.substr(0, offset));
                if (apart) {
                    ASSERT_TRUE(WaitReadByPeer(peer.Fd()));
                }
                peer.Send(form.text.substr(offset));
                if (form.name == std::string("auth")) {
                    EXPECT_EQ(peer.Receive(2s, "DATASTREAM"),
                              std::string(proto::kAuthApproved) +
                                  "<VORNA><STATUS>Clients Connected: 1</STATUS></VORNA>"
                                  "<VORNA><MODE>DATASTREAM</MODE></VORNA>");
                }
                peer.Send(proto::kGreeting);  // everything before it has been handled
                EXPECT_NE(peer.Receive(2s, "Welcome!").find("Welcome!"), std::string::npos);
                if (form.name == std::string("alert")) {
                    EXPECT_EQ(server.alerts.Blocks(), std::vector<std::string>{form.text});
                } else if (form.name == std::string("auth")) {
                    EXPECT_EQ(server.auth_calls.load(), 1);
                } else {
                    // A single record call, with the GUID from kRegistration, shows the
                    // registration took effect once.
                    EXPECT_EQ(server.directory.Calls(),
                              std::vector<std::string>{"record 0123456789abcdef0123456789abcdef"});
                    EXPECT_EQ(server.OnLoop([&] { return server.table.At(0).os_version; }),
                              "6,1,Debian");
                }
                const auto sizes = server.BlockSizes();
                // The block is handed on up to and including its end marker; for the alert that is
                // the whole text.
                const std::size_t whole = form.text.rfind(form.end) + form.end.size();
                EXPECT_NE(std::find(sizes.begin(), sizes.end(), whole), sizes.end())
                    << "handed on whole";
            }
        }
    }
}

// A tail whose head went missing (as the cut-off alert used to be) carries the end
// marker but no container: nothing is broadcast.
TEST(ServerCoreFraming, EndMarkerWithoutContainerIsNoAlert) {
    CoreHarness server;
    TestPeer manager(server.port);
    LogOn(manager);
    // The tail of an alert without its opening container, then the end marker inside a
    // registration element.
    manager.Send("Message>Fire</AlertMessage></VORNA Broadcast>\r\n#EndOfLine.");
    manager.Send("<VORNA><ComputerName>#EndOfLine.</ComputerName></VORNA>");
    manager.Send(proto::kGreeting);
    manager.Receive(2s, "Welcome!");
    EXPECT_EQ(server.alerts.Count(), 0u);
}

TEST(ServerCoreFraming, TwoAlertsInOneReceiveAreTwoAlerts) {
    CoreHarness server;
    TestPeer manager(server.port);
    LogOn(manager);
    const std::string second =
        "<VORNA Balloon><BroadcastMessage>1</BroadcastMessage><AlertMessage>Flood</AlertMessage>"
        "</VORNA Balloon>\r\n#EndOfLine.";
    // Two complete alerts of different containers and a greeting in one send must make two
    // broadcasts, in order.
    manager.Send(kAlert + second + std::string(proto::kGreeting));
    manager.Receive(2s, "Welcome!");
    EXPECT_EQ(server.alerts.Blocks(), (std::vector<std::string>{kAlert, second}));
}

// An AUTH request decided on a worker holds the messages that came with it: they are
// handled after the answer, in order.
TEST(ServerCoreFraming, MessagesBehindAnAuthRequestWaitForItsAnswer) {
    CoreHarness server;
    TestPeer manager(server.port);
    // All in one send: the alert waits until the AUTH decided on a worker is answered, then is
    // allowed because the connection is approved.
    manager.Send(kAuthOk + kAlert + std::string(proto::kGreeting));
    const std::string answer = manager.Receive(2s, "Welcome!");
    EXPECT_TRUE(answer.starts_with(proto::kAuthApproved)) << answer;
    EXPECT_TRUE(answer.ends_with("Welcome!")) << answer;
    EXPECT_EQ(server.alerts.Count(), 1u) << "approved first, so the alert was allowed";
}

TEST(ServerCoreConnections, GarbageDoesNotStopTheLoop) {
    CoreHarness server;
    {
        TestPeer noisy(server.port);
        std::string garbage;
        for (int i = 0; i < 50000; ++i) {
            // Multiplying by 7919 and taking the remainder by 256 gives a repeatable run of every
            // byte value.
            garbage.push_back(static_cast<char>((i * 7919) % 256));
        }
        garbage += "<VORNA><AUTH><USERNAME>";  // unterminated elements
        noisy.Send(garbage);
        // noisy closes here, at the end of its scope, before the second peer is checked.
        noisy.Send("</VORNA><VORNA></AUTH><GUID>");
    }
    TestPeer peer(server.port);
    peer.Send(proto::kGreeting);
    EXPECT_EQ(peer.ReceiveExactly(8, 2s), "Welcome!");
    EXPECT_TRUE(server.WaitForCount(1));
}

TEST(ServerCoreConnections, FullTableClosesTheNewConnection) {
    HarnessOptions options;
    // Room for two connections, so the third accept is closed while the first two keep working.
    options.capacity = 2;
    CoreHarness server(options);
    TestPeer a(server.port), b(server.port);
    ASSERT_TRUE(server.WaitForCount(2));
    TestPeer c(server.port);
    EXPECT_TRUE(c.WaitClosed(2s));
    EXPECT_EQ(server.Count(), 2u);
    a.Send(proto::kGreeting);
    EXPECT_EQ(a.ReceiveExactly(8, 2s), "Welcome!");
}

TEST(ServerCoreConnections, EveryConnectionGetsTheTickle) {
    HarnessOptions options;
    // At a 50 ms interval each connection, manager or not, soon receives the two-space tickle.
    options.listener.tickle_interval = 50ms;
    CoreHarness server(options);
    TestPeer client(server.port), manager(server.port);
    LogOn(manager);
    EXPECT_EQ(client.ReceiveExactly(2, 2s), "  ");
    EXPECT_EQ(manager.ReceiveExactly(2, 2s), "  ");
}

TEST(ServerCoreConnections, PeerThatStopsReadingIsDroppedWithoutHarmingOthers) {
    HarnessOptions options;
    // With a 256 KiB queue bound the stuck peer, which never reads, overflows and is dropped.
    options.listener.queue_limit = 256 * 1024;
    CoreHarness server(options);
    TestPeer stuck(server.port), reader(server.port);
    LogOn(stuck);
    LogOn(reader);
    ASSERT_TRUE(server.WaitForCount(2));
    const std::string chunk(64 * 1024, 'r');
    std::size_t received = 0;
    // Far more than the kernel buffers and the queue bound hold for the stuck peer.
    for (int i = 0; i < 200 && server.Count() == 2; ++i) {
        // SendToManagers runs on the loop thread, which owns the table and the sockets.
        server.OnLoop([&] { return server::SendToManagers(server.table, chunk, server.trace); });
        received += reader.Receive(20ms).size();
    }
    EXPECT_TRUE(server.WaitForCount(1));
    EXPECT_GT(received, 0u);
    reader.Send(proto::kGreeting);
    EXPECT_NE(reader.Receive(2s, "Welcome!").find("Welcome!"), std::string::npos);
}

// A peer that falls behind has its messages queued; once it reads again it gets every
// byte in order and keeps its connection. A declined AUTH answer behind such a backlog
// still arrives, after the backlog, before the close.
TEST(ServerCoreConnections, PeerThatFallsBehindCatchesUpInOrder) {
    CoreHarness server;
    TestPeer manager(server.port);
    LogOn(manager);
    // Queues numbered messages until well past what the kernel buffers hold.
    const auto fall_behind = [&](int round) {
        std::string expected;
        for (int i = 0; i < 4000; ++i) {
            const std::string text = "<VORNA><STATUS>" + std::string(16 * 1024, 'b') +
                                     std::to_string(round) + "." + std::to_string(i) +
                                     "</STATUS></VORNA>";
            expected += text;
            // The send and the queue check run in one loop task, so nothing drains in between.
            const bool behind = server.OnLoop([&] {
                auto& connection = server.table.At(0);
                connection.Send(text);
                return connection.QueuedBytes() > 256 * 1024;
            });
            if (behind) {
                break;
            }
        }
        EXPECT_GT(server.OnLoop([&] { return server.table.At(0).QueuedBytes(); }), 0u);
        return expected;
    };

    const std::string backlog = fall_behind(1);
    // The whole backlog must arrive byte for byte, in order, before the barrier.
    std::string got = manager.ReceiveExactly(backlog.size(), 20s);
    EXPECT_TRUE(got == backlog) << "received " << got.size() << " of " << backlog.size();
    manager.Send(proto::kGreeting);
    EXPECT_TRUE(manager.Receive(2s, "Welcome!") == "Welcome!");
    // Caught up: the queue is empty and the connection stays.
    EXPECT_EQ(server.OnLoop([&] { return server.table.At(0).QueuedBytes(); }), 0u);
    EXPECT_EQ(server.Count(), 1u);

    const std::string second = fall_behind(2);
    // A declined AUTH on an already approved manager: its answer is queued behind the second
    // backlog, and then the connection closes.
    manager.Send(kAuthBad);
    got = manager.ReceiveExactly(second.size() + proto::kAuthDeclined.size(), 20s);
    EXPECT_TRUE(got == second + std::string(proto::kAuthDeclined))
        << "received " << got.size() << " of " << second.size() + 36;
    EXPECT_TRUE(manager.WaitClosed(2s));
    EXPECT_TRUE(server.WaitForCount(0));
}

TEST(ConnectionTableOrder, RemovingTheFirstKeepsTheOthersInOrder) {
    asio::io_context io;
    // Callbacks that do nothing, for SocketInformation objects whose sockets are never opened.
    struct NoOwner : server::ConnectionOwner {
        void OnBlock(server::SocketInformation&, std::string_view) override {}
        void OnClosed(server::SocketInformation&) override {}
        std::string& ReceiveBuffer() override { return buffer; }
        std::string buffer;
    } owner;
    server::ConnectionTable table(3);
    std::vector<std::shared_ptr<server::SocketInformation>> made;
    for (int i = 0; i < 3; ++i) {
        made.push_back(
            std::make_shared<server::SocketInformation>(asio::ip::tcp::socket(io), owner));
        // Add returns the position each connection takes: 0, 1, 2.
        EXPECT_EQ(table.Add(made.back()), static_cast<std::size_t>(i));
    }
    // The table is full at three, so even an entry already present is refused.
    EXPECT_FALSE(table.Add(made.front()).has_value()) << "full";
    // Remove returns the former position, and the entries behind it move down by one.
    EXPECT_EQ(table.Remove(*made[0]), 0u);
    ASSERT_EQ(table.Count(), 2u);
    EXPECT_EQ(&table.At(0), made[1].get());
    EXPECT_EQ(&table.At(1), made[2].get());
    // Removing an entry that is no longer present gives no position.
    EXPECT_FALSE(table.Remove(*made[0]).has_value());

    // Several at once: positions as if removed one after another.
    ASSERT_TRUE(table.Add(made[0]));  // order now 1, 2, 0
    std::vector<std::size_t> positions;
    // Order 1, 2, 0: removing 1 from position 0 leaves 2, 0; removing 0 then from position 1 gives
    // the reported positions 0 and 1.
    table.RemoveAll({made[1].get(), made[0].get()},
                    [&](std::size_t position) { positions.push_back(position); });
    EXPECT_EQ(positions, (std::vector<std::size_t>{0, 1}));
    ASSERT_EQ(table.Count(), 1u);
    EXPECT_EQ(&table.At(0), made[2].get());
}

}  // namespace
}  // namespace vorna::test

/*
 * Drives the broadcast engine end to end. DeliveryServer assembles the listener, dispatcher,
 * directory and engine over a temporary registry store and runs their io_context on a loop thread
 * of its own. TestPeer sockets play client agents, manager consoles and command-line senders. The
 * helpers register or approve these peers and use a greeting with its welcome answer as a barrier,
 * so output queued earlier is read before any check. Engine state and the trace are read only
 * through OnLoop, and the tests cover recipient selection, MessageID numbering, reports, the text
 * file, e-mail and relayed alerts.
 */
#include <gtest/gtest.h>

#include "common/message_forms.hpp"
#include "common/protocol_tags.hpp"
#include "common/server_settings.hpp"
#include "platform/registry.hpp"
#include "server/core/connection_table.hpp"
#include "server/core/dispatcher.hpp"
#include "server/core/listener.hpp"
#include "server/core/trace.hpp"
#include "server/delivery/broadcast_engine.hpp"
#include "server/directory/directory.hpp"
#include "server/directory/directory_store.hpp"
#include "tests/server/delivery_peers.hpp"
#include "tests/server/loop_thread.hpp"
#include "tests/support/test_peer.hpp"

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <future>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace vorna::test::delivery {
namespace {

namespace proto = vorna::protocol;

// The only pair the dispatcher's logon check accepts; AuthRequest builds its request from these
// values.
const std::string kUser = "admin";
const std::string kPassword = "secret";

// Only the broadcast engine receives settings, so the text-file, database and SMTP options that
// tests set reach the engine alone.
struct ServerOptions {
    ServerSettings settings;
    // Reports stay out of the way unless a test is about them.
    std::chrono::milliseconds report_delay = std::chrono::hours(1);
};

// The whole server core with the real directory and the broadcast engine over a
// temporary store, its loop on a thread of its own.
class DeliveryServer {
  public:
    // Members are initialised in declaration order, not list order, so folder, store, notices and
    // trace exist before listener, directory and engine use them, and logons is built before
    // dispatcher. The engine's account check accepts anyone; the dispatcher accepts only kUser
    // with kPassword.
    explicit DeliveryServer(ServerOptions options = {})
        : store(platform::RegistryStore::Open(folder / "vorna.db")),
          listener(io, table, trace, {.port = 0}),
          directory(io, *store, notices, trace),
          engine(io, workers, table, trace, *store, notices, options.settings,
                 {.report_delay = options.report_delay,
                  .account_check = [](const std::string&, const std::string&) { return true; },
                  .mail_step_limit = std::chrono::seconds(20)}),
          dispatcher(io, logons, table, trace, directory, engine,
                     [](const std::string& user, const std::string& password, const std::string&) {
                         return user == kUser && password == kPassword;
                     },
                     {}) {
        // Installed before Start, so blocks from the very first connection already reach the
        // dispatcher.
        listener.SetBlockHandler([this](server::SocketInformation& c, std::string_view block) {
            dispatcher.DispatchServerBlock(c, block);
        });
        // Start returns a true value on failure, which aborts construction; port 0 lets the system
        // choose a free port, and Port reads it back.
        if (listener.Start()) {
            throw std::runtime_error("listener did not start");
        }
        port = listener.Port();
        // The loop thread starts last, after the listener is bound; from here on, engine state and
        // trace_out are read through OnLoop.
        loop.Start();
    }

    // Hands listener.Stop to the loop's shutdown, then joins the worker pool before the engine and
    // other members are destroyed in reverse order.
    ~DeliveryServer() {
        loop.Stop([this] { listener.Stop(); });
        workers.join();
    }

    // Runs f on the loop thread and returns its result, so reads of engine state do not race the
    // server's own handlers.
    template <typename F>
    auto OnLoop(F f) {
        return loop.OnLoop(std::move(f));
    }

    std::string LatestMessageId() {
        return OnLoop([this] { return engine.State().latest_message_id; });
    }
    std::size_t OpenReports() {
        return OnLoop([this] { return engine.OpenReports(); });
    }

    // A zone is a key under kZonesKey whose subkeys are member GUIDs; ASSERT inside this void
    // helper returns only from the helper, not from the test.
    void PutZone(const std::string& name, const std::vector<std::string>& members) {
        auto zone = store->CreateKey(std::string(server::kZonesKey) + "\\" + name);
        ASSERT_TRUE(zone.has_value());
        for (const auto& member : members) {
            ASSERT_TRUE(zone->CreateSubkey(member).has_value());
        }
    }
    void PutSubnet(const std::string& name, const std::string& network,
                   const std::string& netmask) {
        auto zone = store->CreateKey(std::string(server::kSubnetsKey) + "\\" + name);
        ASSERT_TRUE(zone.has_value());
        zone->Write("Network", network);
        zone->Write("Netmask", netmask);
    }

    TempDir folder;
    std::shared_ptr<platform::RegistryStore> store;
    RecordingNotifier notices;
    std::ostringstream trace_out;
    server::Trace trace{99, trace_out};
    asio::io_context io;
    asio::thread_pool workers{2};
    server::ConnectionTable table;
    server::Listener listener;
    server::Directory directory;
    server::BroadcastEngine engine;
    server::LogonQueue logons{io, trace};
    server::Dispatcher dispatcher;
    std::uint16_t port = 0;
    LoopThread loop{io};
};

// Everything the server sent this peer until it answered a greeting sent now: whatever
// the server queued for it earlier comes first.
std::string Sync(TestPeer& peer) {
    // Receive reads until kWelcome arrives or 20 s pass; the trailing welcome is cut off, so an
    // empty result means nothing else was queued.
    peer.Send(proto::kGreeting);
    std::string text = peer.Receive(20s, proto::kWelcome);
    EXPECT_TRUE(text.ends_with(proto::kWelcome)) << "no answer to the greeting";
    return text.substr(0, text.size() - proto::kWelcome.size());
}

// Fixed registration fields that reappear in report lines, such as computer PC-A, user user-PC-A
// and the OS numbers written as "6,1,Debian".
std::string Registration(const std::string& guid, const std::string& computer) {
    proto::Registration r;
    r.guid = guid;
    r.computer_name = computer;
    r.user_name = "user-" + computer;
    r.os_major = 6;
    r.os_minor = 1;
    r.os_detail = "Debian";
    return proto::BuildRegistration(r);
}

// A client agent that has registered (the server holds its GUID when this returns).
std::unique_ptr<TestPeer> Client(std::uint16_t port, const std::string& guid,
                                 const std::string& computer,
                                 const std::string& address = "127.0.0.1") {
    // The third argument is the address the server sees for this peer, which subnet zones match;
    // the identity line and registration go in one send, and Sync waits until the server has
    // handled them.
    auto peer = std::make_unique<TestPeer>(port, "127.0.0.1", address);
    peer->Send(std::string(proto::kClientIdentityLine) + Registration(guid, computer));
    Sync(*peer);
    return peer;
}

std::string AuthRequest() {
    return proto::BuildAuthRequest(kUser, kPassword).value();
}

// A manager console that registered like a client and was approved.
std::unique_ptr<TestPeer> Manager(std::uint16_t port, const std::string& guid) {
    // A manager is first an ordinary registered client with a GUID, so it also receives alerts
    // that select that GUID; approval adds status lines and reports.
    auto peer = Client(port, guid, "CONSOLE");
    peer->Send(AuthRequest());
    EXPECT_NE(peer->Receive(20s, proto::kAuthApproved).find(proto::kAuthApproved),
              std::string::npos);
    Sync(*peer);  // the status line and the directory stream
    return peer;
}

// A command-line sender, identified and approved.
std::unique_ptr<TestPeer> Sender(std::uint16_t port) {
    // A sender sends the initiator identity line instead of a registration; ReceiveExactly reads
    // 36 bytes, which must be exactly kAuthApproved, so nothing else may arrive before the
    // approval.
    auto peer = std::make_unique<TestPeer>(port);
    peer->Send(proto::kInitiatorIdentityLine);
    Sync(*peer);
    peer->Send(AuthRequest());
    EXPECT_EQ(peer->ReceiveExactly(36, 20s), proto::kAuthApproved);
    return peer;
}

// Reads until `needle` has arrived `count` times.
std::string ReceiveCount(TestPeer& peer, std::string_view needle, std::size_t count) {
    std::string text;
    auto occurrences = [&] {
        std::size_t n = 0;
        for (std::size_t at = text.find(needle); at != std::string::npos;
             at = text.find(needle, at + 1)) {
            ++n;
        }
        return n;
    };
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (occurrences() < count && std::chrono::steady_clock::now() < deadline) {
        text += peer.Receive(200ms);
    }
    EXPECT_GE(occurrences(), count) << "waiting for " << needle << " in " << text;
    return text;
}

std::size_t Occurrences(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

// The exact status line after a broadcast; bytes is the size of one wrapped alert, not multiplied
// by recipients, and 0 when nobody was selected.
std::string BroadcastStatus(std::size_t bytes, int clients) {
    return "<VORNA><STATUS>Broadcasting complete.  " + std::to_string(bytes) + " bytes sent to " +
           std::to_string(clients) + " clients.</STATUS></VORNA>";
}

// A level 5 manager alert with timer "-1"; broadcast_all, self, zones and subnets choose the
// recipients, and zones and subnets take semicolon-separated names.
std::string ManagerAlert(bool broadcast_all, bool self, const std::string& zones,
                         const std::string& subnets, const std::string& text = "Fire") {
    proto::AlertRequest alert;
    alert.broadcast_all = broadcast_all;
    alert.self = self;
    alert.zones = zones;
    alert.subnets = subnets;
    alert.message = text;
    alert.level = 5;
    alert.timer = "-1";
    return proto::BuildBroadcastRequest(alert).value();
}

TEST(DeliveryBroadcast, WrappedAlertCarriesMessageIdAndTheWholeBlock) {
    DeliveryServer server;
    auto client = Client(server.port, "aaaa", "PC-A");
    auto manager = Manager(server.port, "mmmm");

    for (const char* sequence : {"-0001", "-0002"}) {
        // The closing container tag inside the text, as a careless peer might send it.
        const std::string block =
            "<VORNA Broadcast><BroadcastMessage>1</BroadcastMessage><AlertMessage>Storm"
            "</VORNA Broadcast></AlertMessage>\n<AlertLevel>5</AlertLevel>\n"
            "</VORNA Broadcast>\r\n#EndOfLine.";
        manager->Send(block);
        ReceiveCount(*manager, "Broadcasting complete.", 1);
        const std::string id = server.LatestMessageId();
        // The MessageID is fourteen digits, a dash and a four-digit sequence that counts this
        // server's alerts from 0001.
        EXPECT_TRUE(std::regex_match(id, std::regex("\\d{14}" + std::string(sequence)))) << id;

        const std::string wrapped = "<VORNA><MessageID>" + id + "</MessageID>" + block + "</VORNA>";
        const std::string received = Sync(*client);
        EXPECT_EQ(received, wrapped);
        // A client cuts messages at the first "</VORNA>": the whole alert, end marker
        // included, comes before it.
        EXPECT_EQ(received.find(proto::kEnvelopeClose), wrapped.size() - 8);
        EXPECT_NE(received.find("#EndOfLine.</VORNA>"), std::string::npos);
    }
}

// Recipients of a run of alerts from one manager, each delivered at most once per
// connection. Flags and the subnet selection keep their last value across alerts.
TEST(DeliveryBroadcast, RecipientSelectionAcrossAlerts) {
    DeliveryServer server;
    server.PutZone("North", {"a1", "b2"});
    server.PutZone("South", {"a1"});
    server.PutZone("Desk", {"m0"});
    server.PutSubnet("Lab", "127.1.0.0", "255.255.0.0");

    std::map<std::string, std::unique_ptr<TestPeer>> peers;
    peers["D"] = Client(server.port, "m0", "PC-M");  // the agent on the manager's computer
    peers["A"] = Client(server.port, "a1", "PC-A");
    peers["B"] = Client(server.port, "b2", "PC-B");
    peers["C"] = Client(server.port, "c3", "PC-C", "127.1.200.7");
    peers["E"] = Client(server.port, "e4", "PC-E", "127.2.0.1");
    // M registers with the same GUID m0 as D, so both stand for one computer; self decides whether
    // that computer gets alerts it sends.
    peers["M"] = Manager(server.port, "m0");
    TestPeer& manager = *peers["M"];

    // Leaves out AlertSubnet, so the Lab selection of the previous case stays; with broadcast 0
    // and no zones, only C is reached.
    const std::string no_subnet_element =
        "<VORNA Broadcast><BroadcastMessage>0</BroadcastMessage><AlertMessage>Kept subnet"
        "</AlertMessage></VORNA Broadcast>\r\n#EndOfLine.";
    // Leaves out BroadcastMessage and empties the subnets, so the kept broadcast flag 0 with no
    // zones selects nobody.
    const std::string no_broadcast_element =
        "<VORNA Broadcast><AlertSubnet></AlertSubnet><AlertMessage>Kept flag</AlertMessage>"
        "</VORNA Broadcast>\r\n#EndOfLine.";
    struct Case {
        const char* name;
        std::string block;
        std::set<std::string> recipients;
    };
    // In the second case a North member is still delivered once, although broadcast_all already
    // covers it; "Nowhere" matches no stored subnet and adds nobody, while Lab still adds C.
    const std::vector<Case> cases = {
        {"everybody but the sender's computer",
         ManagerAlert(true, false, "", ""),
         {"A", "B", "C", "E"}},
        {"everybody, a zone member once",
         ManagerAlert(true, true, "North", ""),
         {"A", "B", "C", "D", "E", "M"}},
        {"member of two named zones once",
         ManagerAlert(false, true, "North;South", ""),
         {"A", "B"}},
        {"nothing selected", ManagerAlert(false, true, "", ""), {}},
        {"subnet zone", ManagerAlert(false, true, "", "Lab"), {"C"}},
        {"alert without subnet element keeps the subnet zones", no_subnet_element, {"C"}},
        {"alert without broadcast element keeps the flag", no_broadcast_element, {}},
        {"a missing subnet zone holds nobody",
         ManagerAlert(false, true, "North", "Lab;Nowhere"),
         {"A", "B", "C"}},
        {"own computer's zone without self", ManagerAlert(false, false, "Desk", ""), {}},
        {"own computer's zone with self", ManagerAlert(false, true, "Desk", ""), {"D", "M"}},
    };
    for (const Case& c : cases) {
        manager.Send(c.block);
        std::map<std::string, std::string> received;
        // M's text is first what ReceiveCount read up to the status line; the Sync loop below
        // appends the rest, including M's own copy when M was a recipient.
        received["M"] = ReceiveCount(manager, "Broadcasting complete.", 1);
        const std::string id = server.LatestMessageId();
        for (auto& [name, peer] : peers) {
            received[name] += Sync(*peer);
        }
        // count() is 0 or 1, so a peer outside the recipients must hold no copy and each recipient
        // exactly one.
        for (const auto& [name, text] : received) {
            EXPECT_EQ(Occurrences(text, "<MessageID>" + id + "</MessageID>"),
                      c.recipients.count(name))
                << c.name << ": " << name;
        }
        // Recomputes the wrapped size the engine reports, sent once per alert; with no recipients
        // the status reports 0 bytes.
        const std::size_t size = proto::BuildWrappedAlert(id, c.block).size();
        const int count = static_cast<int>(c.recipients.size());
        EXPECT_NE(received["M"].find(BroadcastStatus(count > 0 ? size : 0, count)),
                  std::string::npos)
            << c.name << ": " << received["M"];
    }
    // "Nowhere" is not stored: the registry error notice, from the loop thread.
    EXPECT_EQ(server.notices.Captions(), std::vector<std::string>{"Tarvel Software"});
    // The zone lines are written once per alert that names zones, not per connection.
    const std::string traces = server.OnLoop([&server] { return server.trace_out.str(); });
    // Cases 2, 3, 8, 9 and 10 name zones, so five lines are expected however many connections are
    // open.
    EXPECT_EQ(Occurrences(traces, "Sending to specific zones...\n"), 5u);
}

TEST(DeliveryBroadcast, SenderAlertGoesOutWithoutReport) {
    DeliveryServer server;
    auto client = Client(server.port, "aaaa", "PC-A");
    auto manager = Manager(server.port, "mmmm");
    auto sender = Sender(server.port);

    proto::AlertRequest alert;
    alert.message = "Drill";
    alert.timer = "30";
    const std::string block = proto::BuildSenderRequest(alert).value();
    sender->Send(block);
    const std::string answer = ReceiveCount(*sender, "Broadcasting complete.", 1);
    const std::string id = server.LatestMessageId();
    EXPECT_TRUE(id.ends_with("-0001"));
    EXPECT_NE(Sync(*client).find("<MessageID>" + id + "</MessageID>"), std::string::npos);
    const std::string size = std::to_string(proto::BuildWrappedAlert(id, block).size());
    // The count of 3 matches the three connections open at that point: the client, the manager and
    // the sender.
    EXPECT_NE(answer.find(BroadcastStatus(std::stoul(size), 3)), std::string::npos) << answer;
    EXPECT_NE(Sync(*manager).find(BroadcastStatus(std::stoul(size), 3)), std::string::npos);
    // A sender alert opens no report; the manager alert that follows opens one, which the
    // hour-long report_delay keeps open.
    EXPECT_EQ(server.OpenReports(), 0u);

    manager->Send(ManagerAlert(true, true, "", ""));
    ReceiveCount(*manager, "Broadcasting complete.", 1);
    EXPECT_EQ(server.OpenReports(), 1u);
}

// Every manager alert gets its own report after the collection time, with the lines of
// the acknowledgements of its own MessageID; a late acknowledgement changes nothing.
TEST(DeliveryBroadcast, EachAlertGetsItsOwnReport) {
    ServerOptions options;
    // Five seconds leaves time for both alerts and all acknowledgements to arrive before either
    // report is sent.
    options.report_delay = std::chrono::milliseconds(5000);
    DeliveryServer server(options);
    auto a = Client(server.port, "aaaa", "PC-A");
    auto b = Client(server.port, "bbbb", "PC-B");
    auto manager = Manager(server.port, "mmmm");

    std::vector<std::string> ids;
    for (int i = 0; i < 2; ++i) {
        manager->Send(ManagerAlert(true, true, "", ""));
        ReceiveCount(*manager, "Broadcasting complete.", 1);
        ids.push_back(server.LatestMessageId());
    }
    // Both acknowledgement forms count, bare and enveloped; A acknowledges both alerts and B only
    // the first.
    a->Send(proto::BuildAcknowledgement(ids[0], 1));
    a->Send(proto::BuildEnvelopedAcknowledgement(ids[1], 1));
    Sync(*a);
    b->Send(proto::BuildEnvelopedAcknowledgement(ids[0], 1));
    Sync(*b);
    // Holds the MessageID, but is not an acknowledgement.
    b->Send("<VORNA><MESSAGEID>" + ids[1] + "</MESSAGEID></VORNA>");
    Sync(*b);

    const std::string reports = ReceiveCount(*manager, "</REPORT>", 2);
    // Each line joins the registration's computer name, GUID, user and OS numbers with tabs, then
    // two more fields and CRLF.
    const std::string line_a = "PC-A\taaaa\tuser-PC-A\t6,1,Debian\t2.9\t\r\n";
    const std::string line_b = "PC-B\tbbbb\tuser-PC-B\t6,1,Debian\t2.9\t\r\n";
    const std::string header(proto::kReportHeaderLine);
    EXPECT_NE(reports.find(proto::BuildReport(ids[0], header + line_a + line_b)), std::string::npos)
        << reports;
    EXPECT_NE(reports.find(proto::BuildReport(ids[1], header + line_a)), std::string::npos)
        << reports;
    // Sending a report closes it, so after both reports none stay open.
    EXPECT_EQ(server.OpenReports(), 0u);

    a->Send(proto::BuildAcknowledgement(ids[0], 1));
    Sync(*a);
    EXPECT_EQ(server.OpenReports(), 0u);
    EXPECT_EQ(Sync(*manager).find("<REPORT>"), std::string::npos);
}

// A report lists the connections the alert was sent to, each once; peers that only
// said they were a sender, or came later, neither add lines nor read reports.
TEST(DeliveryBroadcast, ReportHoldsRecipientsOnceAndReachesApprovedPeersOnly) {
    ServerOptions options;
    options.report_delay = std::chrono::milliseconds(1500);
    DeliveryServer server(options);
    server.PutZone("North", {"aaaa"});
    auto a = Client(server.port, "aaaa", "PC-A");
    auto b = Client(server.port, "bbbb", "PC-B");
    auto manager = Manager(server.port, "mmmm");
    TestPeer pretender(server.port);  // the sender's identity line, no logon
    pretender.Send(proto::kInitiatorIdentityLine);
    Sync(pretender);

    manager->Send(ManagerAlert(false, true, "North", ""));
    ReceiveCount(*manager, "Broadcasting complete.", 1);
    const std::string id = server.LatestMessageId();
    EXPECT_NE(Sync(*a).find(id), std::string::npos);
    auto late = Client(server.port, "cccc", "PC-C");
    for (int i = 0; i < 3; ++i) {
        a->Send(proto::BuildAcknowledgement(id, 1));  // repeated: one line
    }
    Sync(*a);
    b->Send(proto::BuildAcknowledgement(id, 1));  // never got it
    Sync(*b);
    late->Send(proto::BuildEnvelopedAcknowledgement(id, 1));  // connected afterwards
    Sync(*late);

    // Only A's line is expected: A was the sole North member connected, its three acknowledgements
    // give one line, and B and C add none.
    const std::string report = ReceiveCount(*manager, "</REPORT>", 1);
    EXPECT_NE(
        report.find(proto::BuildReport(id, std::string(proto::kReportHeaderLine) +
                                               "PC-A\taaaa\tuser-PC-A\t6,1,Debian\t2.9\t\r\n")),
        std::string::npos)
        << report;
    EXPECT_EQ(Sync(pretender), "") << "status lines and reports are for approved peers";
}

// TCP joins two alert requests sent back to back: two alerts, two MessageIDs.
TEST(DeliveryBroadcast, TwoAlertRequestsInOneReceiveAreTwoAlerts) {
    DeliveryServer server;
    auto client = Client(server.port, "aaaa", "PC-A");
    auto manager = Manager(server.port, "mmmm");
    const std::string first = ManagerAlert(true, true, "", "", "First");
    const std::string second = ManagerAlert(true, true, "", "", "Second");
    manager->Send(first + second);
    ReceiveCount(*manager, "Broadcasting complete.", 2);
    const std::string id2 = server.LatestMessageId();
    ASSERT_TRUE(id2.ends_with("-0002")) << id2;
    // The second ID loses its last four characters "0002" and gets "0001"; this gives the first ID
    // only when both alerts share a time stamp.
    const std::string id1 = id2.substr(0, id2.size() - 4) + "0001";
    const std::string received = Sync(*client);
    const std::string wrapped1 = proto::BuildWrappedAlert(id1, first);
    const std::string wrapped2 = proto::BuildWrappedAlert(id2, second);
    // The first alert's time stamp may be a second earlier.
    EXPECT_TRUE(received.ends_with(wrapped2)) << received;
    // Since the first stamp may differ, the first copy is checked by length only; stamps have a
    // fixed width, so the lengths still add up exactly.
    EXPECT_EQ(received.size(), wrapped1.size() + wrapped2.size()) << received;
    EXPECT_EQ(Occurrences(received, "<MessageID>"), 2u);
    EXPECT_EQ(Occurrences(received, "#EndOfLine."), 2u);
}

TEST(DeliveryBroadcast, TextFileFollowsEveryAlert) {
    TempDir output;
    ServerOptions options;
    // Enables text output into the temporary folder, where the engine keeps CurrentAlert.txt.
    options.settings.text_file.enable_text_file_output = 1;
    options.settings.text_file.file_path = output.Path().string();
    DeliveryServer server(options);
    auto client = Client(server.port, "aaaa", "PC-A");
    auto manager = Manager(server.port, "mmmm");
    const auto file = output / "CurrentAlert.txt";

    manager->Send(ManagerAlert(true, true, "", "", "Gas leak\r\nLeave now"));
    ReceiveCount(*manager, "Broadcasting complete.", 1);
    // The file may appear only after the status line, so Eventually polls; its content is the
    // message, a blank line and a time stamp to the second, each line ending in CRLF.
    EXPECT_TRUE(Eventually([&] {
        return std::filesystem::exists(file) &&
               ReadFile(file).starts_with("Gas leak\r\nLeave now\r\n\r\n");
    }));
    EXPECT_TRUE(std::regex_match(
        ReadFile(file),
        std::regex("Gas leak\r\nLeave now\r\n\r\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n")));

    manager->Send(proto::BuildClearRequest());
    ReceiveCount(*manager, "Broadcasting complete.", 1);
    // A clear request empties the file rather than deleting it, and neither step raises a notice.
    EXPECT_TRUE(Eventually([&] { return std::filesystem::file_size(file) == 0; }));
    EXPECT_EQ(server.notices.Count(), 0u);
}

TEST(DeliveryBroadcast, TextFileFailureDoesNotStopDelivery) {
    TempDir output;
    ServerOptions options;
    options.settings.text_file.enable_text_file_output = 1;
    // A folder that does not exist makes file creation fail.
    options.settings.text_file.file_path = (output / "missing").string();
    DeliveryServer server(options);
    auto client = Client(server.port, "aaaa", "PC-A");
    auto manager = Manager(server.port, "mmmm");

    manager->Send(ManagerAlert(true, true, "", ""));
    ReceiveCount(*manager, "Broadcasting complete.", 1);
    EXPECT_NE(Sync(*client).find("<MessageID>"), std::string::npos);
    // The failure raises exactly one notice, the client still got its alert, and the missing
    // folder is not created.
    EXPECT_TRUE(Eventually([&] { return server.notices.Count() == 1; }));
    EXPECT_EQ(server.notices.Captions(), std::vector<std::string>{"CreateFile() Error"});
    EXPECT_FALSE(std::filesystem::exists(output / "missing"));
}

// The e-mail marker in the zone list: the zone's members get the alert, the e-mail job
// mails every address of the table, and the managers get both status lines.
TEST(DeliveryBroadcast, EmailMarkerStartsTheEmailBroadcast) {
    // Get is called for its effect before the settings name kThree and kTable; the reference
    // itself is not used.
    const OdbcSources& sources = OdbcSources::Get();
    (void)sources;
    SmtpPeer smtp;
    ServerOptions options;
    options.settings.database.dsn = OdbcSources::kThree;
    options.settings.database.table_name = OdbcSources::kTable;
    options.settings.database.database_type = "MS SQL";
    options.settings.smtp = {.server_address = smtp.Address(),
                             .from_address = "alerts@example.org",
                             .subject_line = "VORNA alert"};
    DeliveryServer server(options);
    server.PutZone("North", {"aaaa"});
    auto a = Client(server.port, "aaaa", "PC-A");
    auto b = Client(server.port, "bbbb", "PC-B");
    auto manager = Manager(server.port, "mmmm");

    // The zone list holds North and the e-mail marker, so only North's member A gets the alert
    // while the marker starts the e-mail job.
    const std::string block =
        ManagerAlert(false, true, "North;" + std::string(proto::kEmailMarker), "", "Flood");
    manager->Send(block);
    const std::string status = ReceiveCount(*manager, "E-mail broadcast complete.", 1);
    const std::string id = server.LatestMessageId();
    const std::size_t size = proto::BuildWrappedAlert(id, block).size();
    // The ordinary status line comes first, then the e-mail status, which repeats the computer
    // broadcast's byte count and its single client.
    EXPECT_NE(status.find(BroadcastStatus(size, 1) +
                          "<VORNA><STATUS>E-mail broadcast complete.  Computer broadcasting "
                          "complete: " +
                          std::to_string(size) + " bytes sent to 1 clients.</STATUS></VORNA>"),
              std::string::npos)
        << status;
    EXPECT_NE(Sync(*a).find(id), std::string::npos);
    EXPECT_EQ(Sync(*b).find(id), std::string::npos);

    // Three mails are expected from the table kThree names; each ends with the configured subject,
    // a blank line and the message text.
    ASSERT_TRUE(Eventually([&] { return smtp.Mails().size() == 3; }));
    for (const auto& mail : smtp.Mails()) {
        EXPECT_TRUE(mail.content.ends_with("Subject: VORNA alert\r\n\r\nFlood\r\n"));
    }

    // The e-mail broadcast turns the broadcast flag back on for the next alert.
    manager->Send(
        "<VORNA Broadcast><AlertMessage>After</AlertMessage></VORNA Broadcast>\r\n#EndOfLine.");
    ReceiveCount(*manager, "Broadcasting complete.", 1);
    const std::string next = server.LatestMessageId();
    // B is outside North and the next alert has no BroadcastMessage, so B getting it shows the
    // broadcast flag is on again.
    EXPECT_NE(Sync(*b).find(next), std::string::npos);
    EXPECT_EQ(server.notices.Count(), 0u);
}

// An alert another server accepted reaches this server's recipients under the origin's
// MessageID with the origin's selection; each acknowledgement's line goes to the origin
// (once per recipient) and no report goes to this server's managers; this server's own
// sequence and kept flags stay as they were.
TEST(DeliveryBroadcast, RelayedAlertKeepsItsIdAndForwardsItsAcknowledgements) {
    ServerOptions options;
    options.report_delay = std::chrono::milliseconds(500);
    DeliveryServer server(options);
    auto a = Client(server.port, "aaaa", "PC-A");
    auto b = Client(server.port, "bbbb", "PC-B");
    auto manager = Manager(server.port, "mmmm");
    // An ID taken from another server; this server's own sequence must stay unset afterwards.
    const std::string id = "20261213040506-0042";
    std::vector<std::string> forwarded;
    server.OnLoop([&] {
        // Called on the loop thread; sender GUID bbbb with self_flag 0 keeps B out, and the
        // callback receives each acknowledgement line to forward.
        server.engine.DeliverRelayedAlert(
            server::AcceptedAlert{.message_id = id,
                                  .block = "<VORNA Broadcast><AlertMessage>Relayed</AlertMessage>"
                                           "</VORNA Broadcast>#EndOfLine.",
                                  .sender_guid = "bbbb",
                                  .reported = true,
                                  .broadcast_flag = 1,
                                  .self_flag = 0,
                                  .subnet_zones = {}},
            [&](const std::string& message_id, std::string line) {
                forwarded.push_back(message_id + " " + line);
            });
        return 0;
    });
    EXPECT_NE(Sync(*a).find("<MessageID>" + id + "</MessageID>"), std::string::npos);
    EXPECT_EQ(Sync(*b).find("Relayed"), std::string::npos) << "the sender's own computer";
    // A repeated acknowledgement from the same recipient forwards no second line.
    a->Send(proto::BuildAcknowledgement(id, 1));
    a->Send(proto::BuildAcknowledgement(id, 1));
    Sync(*a);
    EXPECT_EQ(server.OnLoop([&] { return forwarded; }),
              std::vector<std::string>{id + " PC-A\taaaa\tuser-PC-A\t6,1,Debian\t2.9\t\r\n"});
    // Any report state for the relayed alert clears within the 500 ms delay without a report
    // reaching the manager.
    ASSERT_TRUE(Eventually([&] { return server.OpenReports() == 0; }));
    EXPECT_EQ(Sync(*manager).find("<REPORT>"), std::string::npos);
    // An empty latest ID shows the relayed alert did not advance this server's sequence.
    EXPECT_EQ(server.LatestMessageId(), "");
}

// Lines other servers collected join the origin's report while it collects, whole lines
// only, none that could close its element, and never past its bound.
TEST(DeliveryBroadcast, ReportTakesOtherServersLinesWithinItsBound) {
    ServerOptions options;
    options.report_delay = std::chrono::milliseconds(1500);
    DeliveryServer server(options);
    auto manager = Manager(server.port, "mmmm");
    manager->Send(ManagerAlert(true, true, "", ""));
    ReceiveCount(*manager, "Broadcasting complete.", 1);
    const std::string id = server.LatestMessageId();
    const std::string far = "PC-FAR\tffff\tuser\t6,1,Debian\t2.9\t\r\n";
    std::string flood;
    // Repeats a valid line until the text reaches kReportDetailsLimit, so taking all of it would
    // pass the bound.
    while (flood.size() < proto::kReportDetailsLimit) {
        flood += far;
    }
    server.OnLoop([&] {
        // A valid line followed by one holding "</DETAILS>": the first joins the report, the
        // second is dropped.
        server.engine.AddRelayedReportLines(id, far + "PC-BAD</DETAILS>\tx\r\n");
        // An ID with no open report, so these lines go nowhere.
        server.engine.AddRelayedReportLines("20261213040506-0001", "PC-OTHER\tx\r\n");
        server.engine.AddRelayedReportLines(id, flood);
        return 0;
    });
    const std::string report = ReceiveCount(*manager, "</REPORT>", 1);
    EXPECT_NE(report.find("PC-FAR\tffff"), std::string::npos);
    EXPECT_EQ(report.find("PC-BAD"), std::string::npos);
    EXPECT_EQ(report.find("PC-OTHER"), std::string::npos);
    const auto details = report.find("<DETAILS>");
    const auto end = report.find("</DETAILS>");
    ASSERT_NE(details, std::string::npos);
    // The distance from "<DETAILS>" to its closing tag stays under the limit plus a few characters
    // for the nine-character opening tag, so the flood was cut.
    EXPECT_LT(end - details, proto::kReportDetailsLimit + 10);
}

}  // namespace
}  // namespace vorna::test::delivery

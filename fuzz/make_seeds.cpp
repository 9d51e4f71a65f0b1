// Writes the seed corpus of every fuzz target from the system's own message builders
// and stream writers, so the fuzzers start from well-formed traffic:
//   make_seeds <folder>   creates <folder>/<target>/ with one file per seed.
// Pieces of a seed that are sent one after another are joined with NUL bytes, the
// separator the targets cut their input at.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "protocol/delivery_forms.hpp"
#include "protocol/message_forms.hpp"
#include "protocol/protocol_tags.hpp"
#include "server/cluster/cluster_messages.hpp"
#include "server/core/trace.hpp"
#include "server/directory/client_records.hpp"
#include "server/directory/directory_commands.hpp"
#include "server/directory/directory_stream.hpp"
#include "tools/vornareg/export_writer.hpp"

namespace {

using namespace vorna;
namespace fs = std::filesystem;

// Two 32-hex-digit ids used wherever a seed needs a client: registrations, zone members and client
// records.
const std::string kGuidA = "0123456789abcdef0123456789abcdef";
const std::string kGuidB = "fedcba9876543210fedcba9876543210";

// NULs go only between pieces: {"a","b"} becomes "a\0b", three bytes, which SplitPieces cuts back
// into "a" and "b".
std::string Join(const std::vector<std::string>& pieces) {
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            joined += '\0';
        }
        joined += pieces[i];
    }
    return joined;
}

// One folder per fuzz target, created at once; seeds are numbered seed-0, seed-1 and so on in the
// order they are added.
class Corpus {
  public:
    Corpus(fs::path folder) : folder_(std::move(folder)) { fs::create_directories(folder_); }
    void Add(const std::string& seed) {
        // Binary mode keeps NULs and "\r\n" byte for byte.
        std::ofstream(folder_ / ("seed-" + std::to_string(next_++)), std::ios::binary) << seed;
    }
    void Add(const std::vector<std::string>& pieces) { Add(Join(pieces)); }

  private:
    fs::path folder_;
    int next_ = 0;
};

// Puts a command inside the DATA envelope that manager commands travel in.
std::string Data(const std::string& inner) {
    return "<VORNA><DATA>" + inner + "</DATA></VORNA>";
}

// Manager directory commands, as the console's pages send them.
std::vector<std::string> Commands() {
    // In order: create zone North with both clients, rename it to South, add a subnet zone and a
    // canned message, then delete each of them and client B.
    return {
        Data("<UPDATE><ZONE><ZONENAME>North</ZONENAME><ZONEDESCRIPTION>Floor 2</ZONEDESCRIPTION>"
             "<ZONEMEMBERS>" +
             kGuidA + ":PC-A;" + kGuidB + ":PC-B</ZONEMEMBERS></ZONE></UPDATE>"),
        Data("<UPDATE><ZONE><ZONENAME>North</ZONENAME><ZONERENAME>South</ZONERENAME>"
             "</ZONE></UPDATE>"),
        Data("<UPDATE><SUBNETZONE><ZONENAME>Lab</ZONENAME><ZONEDESCRIPTION>Lab</ZONEDESCRIPTION>"
             "<NETWORK>10.1.0.0</NETWORK><NETMASK>255.255.0.0</NETMASK></SUBNETZONE></UPDATE>"),
        Data("<UPDATE><CANNED><CANNEDNAME>Fire</CANNEDNAME><CANNEDMESSAGE>Leave the building"
             "</CANNEDMESSAGE></CANNED></UPDATE>"),
        Data("<DELETE><ZONE><ZONENAME>South</ZONENAME></ZONE></DELETE>"),
        Data("<DELETE><SUBNETZONE><ZONENAME>Lab</ZONENAME></SUBNETZONE></DELETE>"),
        Data("<DELETE><CANNED><CANNEDNAME>Fire</CANNEDNAME></CANNED></DELETE>"),
        Data("<DELETE><GUID>" + kGuidB + "</GUID></DELETE>"),
    };
}

// The one sample alert every request builder starts from.
protocol::AlertRequest Alert() {
    protocol::AlertRequest alert;
    alert.zones = "North;South";
    alert.subnets = "Lab";
    alert.message = "Fire drill at 10:00";
    alert.level = 5;
    alert.sound = 5;
    alert.timer = "120";
    alert.balloon_title = "Drill";
    return alert;
}

std::vector<std::string> AlertRequests() {
    auto alert = Alert();
    std::vector<std::string> requests;
    // The builders return optionals; the sample alert is expected to build, and an empty result
    // here is not checked.
    requests.push_back(*protocol::BuildBroadcastRequest(alert));
    // The second variant forbids dismissing, sends to all and adds the e-mail marker to the zones,
    // giving "North;South;" plus the marker; the balloon, test and sender requests are built from
    // it too.
    alert.client_may_dismiss = false;
    alert.broadcast_all = true;
    alert.zones += ";" + std::string(protocol::kEmailMarker);
    requests.push_back(*protocol::BuildBroadcastRequest(alert));
    requests.push_back(*protocol::BuildBalloonRequest(alert));
    requests.push_back(*protocol::BuildTestRequest(alert));
    requests.push_back(protocol::BuildClearRequest());
    requests.push_back(*protocol::BuildSenderRequest(alert));
    return requests;
}

// Only the id and computer name vary; the other registration fields are fixed.
std::string RegistrationOf(const std::string& guid, const std::string& computer) {
    protocol::Registration r;
    r.guid = guid;
    r.sid = "S-1-22-1-0";
    r.domain_name = "WORKGROUP";
    r.user_name = "anna";
    r.computer_name = computer;
    r.os_major = 6;
    r.os_minor = 1;
    r.os_detail = "Debian GNU/Linux 12";
    return protocol::BuildRegistration(r);
}

void ServerSeeds(Corpus& dispatch) {
    using namespace protocol;
    const std::string greeting(kGreeting), client(kClientIdentityLine),
        initiator(kInitiatorIdentityLine), auth = *BuildAuthRequest("admin", "secret");
    // A client that only registers, and a manager identity line followed by a logon with other
    // credentials.
    dispatch.Add({greeting, client, RegistrationOf(kGuidA, "PC-A")});
    dispatch.Add({greeting, client, "<VORNA>VORNA Manager</VORNA>", *BuildAuthRequest("x", "y")});
    // Each request twice: from a registered client after logon followed by an acknowledgement, and
    // from an initiator.
    for (const auto& request : AlertRequests()) {
        dispatch.Add({greeting, client, RegistrationOf(kGuidB, "PC-B"), auth, request,
                      BuildAcknowledgement("20261212210000-0001", 1)});
        dispatch.Add({greeting, initiator, auth, request});
    }
    // One long session: logon, every directory command in order, a broadcast and an enveloped
    // acknowledgement.
    std::vector<std::string> session{greeting, client, auth};
    for (const auto& command : Commands()) {
        session.push_back(command);
    }
    session.push_back(*BuildBroadcastRequest(Alert()));
    session.push_back(BuildEnvelopedAcknowledgement("20261212210000-0002", 1));
    dispatch.Add(session);
}

void ClientSeeds(Corpus& framer, Corpus& client_dispatch, Corpus& alerts, Corpus& options) {
    using namespace protocol;
    // What clients receive from the server, starting with the welcome and the approved logon.
    std::vector<std::string> received{
        std::string(kWelcome), std::string(kAuthApproved), BuildClientsConnectedStatus(3),
        BuildBroadcastCompleteStatus(512, 3), BuildEmailBroadcastCompleteStatus(512, 3)};
    std::string details(kReportHeaderLine);
    details += BuildReportLine({"PC-A", kGuidA, "anna", "6,1,Debian", "2.9"});
    received.push_back(BuildReport("20261212210000-0001", details));
    int id = 1;
    for (const auto& request : AlertRequests()) {
        // Ids run -0001, -0002 and so on; the third request gets "20261212210000-0003".
        const std::string message_id = "20261212210000-000" + std::to_string(id++);
        const std::string wrapped = BuildWrappedAlert(message_id, request);
        received.push_back(wrapped);
        alerts.Add(wrapped);
        // The wrapped alert comes right after the switch, where client_options_fuzz expects the
        // display text.
        options.Add({"-displayalertnow", wrapped});
        options.Add({"-DisplayAlertNowWTS", wrapped});
    }
    received.push_back(std::string(kAuthDeclined));
    received.push_back(std::string(kDomainAuthenticationNotice));
    // The whole list as one seed, then each message as a seed of its own.
    client_dispatch.Add(received);
    for (const auto& message : received) {
        client_dispatch.Add(message);
    }
    // The server's side of the framer: what peers send, whole and cut mid-tag.
    std::vector<std::string> sent{std::string(kGreeting), std::string(kClientIdentityLine),
                                  RegistrationOf(kGuidA, "PC-A"),
                                  *BuildAuthRequest("admin", "secret")};
    for (const auto& request : AlertRequests()) {
        sent.push_back(request);
    }
    sent.push_back(BuildAcknowledgement("20261212210000-0001", 1));
    // The same traffic twice: concatenated into a single receive, and as one piece per message.
    std::string stream;
    for (const auto& s : sent) {
        stream += s;
    }
    framer.Add(stream);
    framer.Add(sent);
    std::string tickled;
    for (const auto& r : received) {
        tickled += r + " ";
    }
    // Cuts the space-separated received messages at bytes 100 and 107 so pieces end in
    // mid-message.
    framer.Add({tickled.substr(0, 100), tickled.substr(100, 7), tickled.substr(107)});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-install", "-server", "vorna.example.org", "-port", "50911"},
          {"-install", "-nonewguid"},
          {"-uninstall"},
          {"-beep"},
          {"-run"},
          {"-servicestart"}}) {
        options.Add(args);
    }
}

// Runs the directory commands on a temporary store so the parser and import seeds come from real
// stored state.
void DirectorySeeds(Corpus& commands, Corpus& parser, Corpus& import) {
    fuzz::TemporaryStore store;
    fuzz::SilentNotifier notifier;
    std::ostringstream trace_out;
    const server::Trace trace(0, trace_out);
    const server::DirectoryContext context{store.Store(), notifier, trace};
    const auto all = Commands();
    commands.Add(all);
    for (const auto& command : all) {
        commands.Add(command);
    }
    // Stream what the first commands leave, before the deletes.
    for (std::size_t i = 0; i < 4; ++i) {
        // Then all[0] runs again: all[1] renamed North to South, so this recreates North and both
        // zones get streamed.
        server::RunDirectoryCommands(context, all[i]);
    }
    server::RunDirectoryCommands(context, all[0]);
    auto clients = store.Store().OpenKey("Software\\Tarvel Software\\VORNA\\Server\\Clients");
    for (const auto& [guid, computer] : {std::pair{kGuidA, "PC-A"}, std::pair{kGuidB, "PC-B"}}) {
        // Client records are written straight to the Clients key, since no command above creates
        // them.
        server::WriteClientRecord(*clients, {guid, computer, "2.9", "anna", "20261212210000"});
    }
    // The stream opens with the mode message a console receives before the lists.
    std::vector<std::string> stream{"<VORNA><MODE>DATASTREAM</MODE></VORNA>"};
    const server::MessageSink sink = [&stream](std::string_view m) { stream.emplace_back(m); };
    server::StreamZones(context, sink);
    server::StreamSubnetZones(context, sink);
    server::StreamCannedMessages(context, sink);
    server::StreamClients(context, sink);
    parser.Add(stream);
    for (const auto& message : stream) {
        parser.Add(message);
    }
    std::ostringstream exported;
    // An export of the whole store from its root, with an empty key path.
    vornareg::WriteExport(store.Store().Root(), {}, exported);
    import.Add(exported.str());
    std::ostringstream server_key;
    auto key = store.Store().OpenKey(platform::kServerKey);
    key->Write("Server Port", "15202");
    // The explicit length of 19 keeps the NUL; built from the bare literal the text would stop at
    // "lines".
    key->Write("Subject Line", std::string("two\nlines\0and a NUL", 19));
    // Only the server key, exported with its full path given as names.
    vornareg::WriteExport(*key, {"Software", "Tarvel Software", "VORNA", "Server"}, server_key);
    import.Add(server_key.str());
}

void TextSeeds(Corpus& tags, Corpus& split, Corpus& sender) {
    for (const auto& request : AlertRequests()) {
        tags.Add(request);
    }
    tags.Add(RegistrationOf(kGuidA, "PC-A"));
    // Each split seed begins with one byte ahead of the text to be split.
    split.Add(std::string(1, '\1') + ";North;South;<e-mail BROADCAST>");
    split.Add(std::string(1, '\1') + ":" + kGuidA + ":PC-A");
    split.Add(std::string(1, '\2') + "\r\nline one\r\nline two\r\n");
    // A complete send command line, then one with "-" for the password file and an unknown option.
    sender.Add({"-sendalert", "-alertmessage", "Fire drill", "-alertlevel", "5", "-alertsound", "5",
                "-alerttime", "120", "-username", "admin", "-password", "secret", "-server",
                "127.0.0.1", "-port", "15202", "-noclientdismiss"});
    sender.Add({"-sendalert", "-passwordfile", "-", "-alertmessage", "x", "-bogus", "value"});
}

// API bodies and CAP alerts as other systems send them.
void WebSeeds(Corpus& json, Corpus& cap) {
    // API bodies: a plain alert with a named level, a balloon with zones and options, a logon
    // body, and firing and resolved alert payloads.
    json.Add(std::string(R"({"message":"Fire in building B","level":"Red","timer":300})"));
    json.Add(
        std::string(R"({"message":"Drill","kind":"balloon","title":"Notice","level":2,)"
                    R"("sound":"none","dismiss":false,"zones":["Lab","Hall"],"exercise":true})"));
    json.Add(std::string(R"({"user":"admin","password":"secret"})"));
    json.Add(std::string(R"({"status":"firing","alerts":[{"status":"firing","labels":)"
                         R"({"alertname":"Down","severity":"critical","vorna_zone":"Ops"},)"
                         R"("annotations":{"summary":"Mail server down"}}]})"));
    json.Add(std::string(R"({"status":"resolved","alerts":[{"status":"resolved","labels":{}}]})"));
    // Shared opening of every CAP seed, its sent time just before the fixed time the CAP fuzzer
    // uses as now.
    const std::string head =
        "<?xml version=\"1.0\"?>\n<alert "
        "xmlns=\"urn:oasis:names:tc:emergency:cap:1.2\"><identifier>K-1"
        "</identifier><sender>panel@example.org</sender><sent>"
        "2026-12-13T03:59:00-00:00</sent>";
    const std::string info =
        "<info><category>Fire</category><event>Fire</event><urgency>"
        "Immediate</urgency><severity>Severe</severity><certainty>Observed"
        "</certainty><expires>2026-12-13T04:10:00+01:00</expires><headline>"
        "Fire</headline><description>Leave</description><area><areaDesc>Lab"
        "</areaDesc></area></info>";
    // Each status value with an ordinary Alert message type and Public scope.
    for (const char* status : {"Actual", "Exercise", "Test", "System", "Draft"}) {
        cap.Add(head + "<status>" + status +
                "</status><msgType>Alert</msgType><scope>Public"
                "</scope>" +
                info + "</alert>");
    }
    // Each other message type, with the references element these refer back through.
    for (const char* type : {"Update", "Cancel", "Ack", "Error"}) {
        cap.Add(head + "<status>Actual</status><msgType>" + type +
                "</msgType><scope>Public"
                "</scope><references>panel@example.org,K-0,2026-12-13T03:50:00-00:00"
                "</references>" +
                info + "</alert>");
    }
    // Restricted scope, which comes with a restriction element.
    cap.Add(head +
            "<status>Actual</status><msgType>Alert</msgType><scope>Restricted</scope>"
            "<restriction>staff</restriction>" +
            info + "</alert>");
}

}  // namespace

// What cluster peers send: headers as "Key: Value" lines, an empty line, the body.
void ClusterSeeds(Corpus& cluster) {
    namespace cluster_messages = server::cluster;
    // Header lines, a blank line, then the body: the shape SplitHeaders in the cluster fuzzer
    // takes apart.
    const auto message = [](const cluster_messages::OutgoingMessage& out) {
        std::string text;
        for (const auto& [key, value] : out.headers) {
            text += key + ": " + value + "\n";
        }
        return text + "\n" + out.data;
    };
    // The subnet list ends with an empty network and mask pair.
    server::AcceptedAlert alert{
        .message_id = "20261212210000-0001",
        .block =
            "<VORNA Broadcast><AlertMessage>Fire</AlertMessage><AlertZone>North</AlertZone>"
            "<AlertTimer>30</AlertTimer></VORNA Broadcast>#EndOfLine.",
        .sender_guid = "0123456789abcdef0123456789abcdef",
        .reported = true,
        .broadcast_flag = 0,
        .self_flag = 1,
        .subnet_zones = {{"10.0.0.0", "255.0.0.0"}, {"", ""}}};
    cluster.Add(message(cluster_messages::EncodeAlert("site-a", alert)));
    // Added as returned, without going through message.
    cluster.Add(cluster_messages::EncodeAcknowledgements(
        alert.message_id, "pc1\t0123456789abcdef0123456789abcdef\tanna\t6,1,Linux\t2.9\t\r\n"));
    cluster.Add(message(cluster_messages::EncodeClientRecord(
        "site-a", {"0123456789abcdef0123456789abcdef", "pc1", "2.9", "anna", "20261212210000"})));
    // A directory command from a peer, for the readers to reject or accept.
    cluster.Add(message(cluster_messages::EncodeDirectoryCommand(
        "site-a", "1", Data("<DELETE><CANNED><CANNEDNAME>Fire</CANNEDNAME></CANNED></DELETE>"))));
}

int main(int argc, char** argv) {
    // Any argument count but one prints the usage and returns 2.
    if (argc != 2) {
        std::cerr << "usage: make_seeds <folder>\n";
        return 2;
    }
    const fs::path root = argv[1];
    // Folder names match the fuzz targets, one corpus each.
    Corpus dispatch(root / "server_dispatch_fuzz"), commands(root / "directory_commands_fuzz"),
        framer(root / "message_framer_fuzz"), client_dispatch(root / "client_dispatch_fuzz"),
        alerts(root / "alert_parser_fuzz"), parser(root / "directory_parser_fuzz"),
        split(root / "split_string_fuzz"), sender(root / "sender_options_fuzz"),
        options(root / "client_options_fuzz"), import(root / "vornareg_import_fuzz"),
        tags(root / "tag_value_fuzz"), cluster(root / "cluster_messages_fuzz"),
        web_json(root / "web_json_fuzz"), cap(root / "cap_reader_fuzz"),
        delivery(root / "delivery_forms_fuzz");
    ServerSeeds(dispatch);
    ClientSeeds(framer, client_dispatch, alerts, options);
    DirectorySeeds(commands, parser, import);
    TextSeeds(tags, split, sender);
    ClusterSeeds(cluster);
    WebSeeds(web_json, cap);
    // Report parts built from a header and one delivery line whose id field is 32 'a' characters;
    // each part becomes its own seed.
    for (const auto& part : protocol::BuildReportParts(
             "20261212210000-0001", protocol::kReportActive, true,
             std::string(protocol::kDeliveryReportHeader) + "PC-A\t" + std::string(32, 'a') +
                 "\tuser\tno session\t2026-12-12 21:00:00\tnobody\t\r\n")) {
        delivery.Add(part);
    }
    // One failed outcome with a reason, for the outcome reader.
    delivery.Add(
        protocol::BuildAlertOutcome("20261212210000-0001", protocol::kOutcomeFailed, "no display"));
    return 0;
}

// Builders for the messages that cross between the programs, byte for byte.
//
// Messages that never vary are the constants of protocol_tags.hpp: kGreeting,
// kClientIdentityLine, kInitiatorIdentityLine, kWelcome, kDomainAuthenticationNotice,
// kAuthApproved, kAuthDeclined and kTickle.
//
// Nothing on the wire is escaped, so a value holding a tag would be misread by the
// receiver. Builders whose values a person types (AUTH request, alert requests) refuse
// such values with nullopt so the caller can say so; builders whose values come from the
// system or from peers cut them where they would break the message, as documented below.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/product.hpp"

namespace vorna::protocol {

// Appends "<name>value</name>"; the value is written as it is.
void AppendElement(std::string& out, std::string_view name, std::string_view value);
void AppendElement(std::string& out, std::string_view name, int value);

// --- Client to server ------------------------------------------------------------------------

struct Registration {
    std::string client_version{vorna::kClientVersion};
    std::string guid;
    std::string sid;
    std::string domain_name;  // of the console session's user; empty when nobody is on
    std::string user_name;
    std::string computer_name;
    int os_major = 0;
    int os_minor = 0;
    std::string os_detail;  // third OSVersion item: service pack, here the system's name
    // A one-time enrolment token, sent (over TLS only) until the server has bound the
    // agent's key; absent when empty.
    std::string enrol_token{};
};

// "<VORNA><ClientVersion>..</ClientVersion>...<OSVersion>%d,%d,%s</OSVersion></VORNA>\r\n".
// Each value is cut before its first '<' or end marker (either would make the server
// misread the block, the marker even start a broadcast) and to the width the server keeps
// of it (ComputerName 1023, ClientVersion 14, the others 254; OSVersion as a whole), so the
// message always ends intact and fits one server block.
std::string BuildRegistration(const Registration& registration);

// "<VORNA><AUTH><USERNAME>%s</USERNAME><PASSWORD>%s</PASSWORD></AUTH></VORNA>".
// nullopt when a value is longer than the server's 254 characters (the server would check
// a different password) or holds a tag of the request or the end marker; otherwise the
// request stays within its 1,023 bytes.
std::optional<std::string> BuildAuthRequest(std::string_view user_name, std::string_view password);

// Acknowledgement of an alert: "<STATUS><MESSAGEID>%s</MESSAGEID><ALERTSTYLE>%d</ALERTSTYLE>
// </STATUS>", and the same inside the envelope. The MessageID is cut before its first '<'
// or end marker and to 254 characters.
std::string BuildAcknowledgement(std::string_view message_id, int alert_style);
std::string BuildEnvelopedAcknowledgement(std::string_view message_id, int alert_style);

// --- Alert requests (manager console and sender to server) -----------------------------------

struct AlertRequest {
    bool broadcast_all = false;      // BroadcastMessage: every connection is a recipient
    std::string zones;               // AlertZone list, ";"-separated, may name kEmailMarker
    std::string subnets;             // AlertSubnet list, ";"-separated
    bool self = true;                // AlertSelf: the sender's own computer receives it too
    std::string message;             // AlertMessage
    int level = 0;                   // AlertLevel
    int sound = 0;                   // AlertSound, -1 none
    std::string timer;               // AlertTimer text: seconds, "-1" client default, "0" clear
    std::string balloon_title;       // BalloonTitle
    bool client_may_dismiss = true;  // false adds ClientDismiss 0 (broadcast, sender form)
    // Adds "<AlertExercise>1</AlertExercise>" (broadcast, balloon and sender forms): the
    // alert is a drill and says so. Peers of earlier versions ignore the element.
    bool exercise = false;
};

// The manager's forms. nullopt when a value holds a tag the receivers look for (an element
// tag of the request, a container tag, "</VORNA>"), or when the request would be longer than
// one server block (8,191 bytes): the server would act on its parts separately.
std::optional<std::string> BuildBroadcastRequest(const AlertRequest& alert);
std::optional<std::string> BuildBalloonRequest(const AlertRequest& alert);
std::optional<std::string> BuildTestRequest(const AlertRequest& alert);

// The clear command: broadcast 1, an empty zone list, timer 0.
std::string BuildClearRequest();

// The command-line sender's form: BroadcastMessage 1, the optional ClientDismiss element,
// message, level, sound and timer; no zone, subnet, self or title. nullopt as above.
std::optional<std::string> BuildSenderRequest(const AlertRequest& alert);

// --- Server to peers -------------------------------------------------------------------------

// "<VORNA><STATUS>Clients Connected: %d</STATUS></VORNA>".
std::string BuildClientsConnectedStatus(int connection_count);

// "<VORNA><MessageID>%s</MessageID>%s</VORNA>": the received block unchanged between the
// MessageID element and the closing envelope. The MessageID is cut to 254 characters; a
// block too long for the 65,999-byte message is cut so the closing envelope still ends it
// (never the case for blocks of one server receive).
std::string BuildWrappedAlert(std::string_view message_id, std::string_view block);

// "Broadcasting complete.  %d bytes sent to %d clients." and the e-mail variant, enveloped.
std::string BuildBroadcastCompleteStatus(int last_send_result, int success_count);
std::string BuildEmailBroadcastCompleteStatus(int last_send_result, int success_count);

struct ReportLine {
    std::string_view computer_name;
    std::string_view guid;
    std::string_view user_name;
    std::string_view os_version;
    std::string_view client_version;
};

// "%s\t%s\t%s\t%s\t%s\t\r\n". The values come from peers' registrations: each is cut before
// its first tab, CR, LF (they would shift the report's columns and lines), '<' or end
// marker (they would break the report message).
std::string BuildReportLine(const ReportLine& line);
// Its length, without building it.
std::size_t ReportLineSize(const ReportLine& line);

// "<VORNA><REPORT><REPORTID>%s</REPORTID><DETAILS>%s</DETAILS></REPORT></VORNA>".
// The id is cut to 254 characters and the details to 49,999 bytes; details start with
// kReportHeaderLine and are kept below that limit by whoever collects them.
std::string BuildReport(std::string_view report_id, std::string_view details);

}  // namespace vorna::protocol

/*
 * Checks the exact bytes of every message form this protocol builds: the manager's broadcast,
 * balloon, test and clear requests, the sender request, registration, authentication, server
 * status and acknowledgements, wrapped alerts, and reports. Builders that return optional results
 * refuse values holding tags the receivers look for, and requests that would not fit one server
 * block. The registration, report-line, acknowledgement and wrapped-alert builders instead cut a
 * peer's values at the first character or tag that would break the message. Each built message is
 * also read back with ExtractValue, HasElement and Contains to show that receivers recover the
 * same fields.
 */
#include "protocol/message_forms.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "protocol/protocol_tags.hpp"
#include "protocol/tag_value.hpp"

namespace vorna::protocol {
namespace {

// A FormCase pairs a label with a builder's result and the bytes expected from it. The result is
// nullopt when the builder refused.
struct FormCase {
    const char* what;
    std::optional<std::string> actual;
    std::string_view expected;
};

// ASSERT_TRUE returns from this helper at the first refused build, so any cases listed after it go
// unchecked.
void ExpectForms(const std::initializer_list<FormCase>& cases) {
    for (const auto& c : cases) {
        ASSERT_TRUE(c.actual.has_value()) << c.what;
        EXPECT_EQ(*c.actual, c.expected) << c.what;
    }
}

// The manager's worked example: zone North, subnet Lab, self, level and sound 4 (Orange),
// the client's default timer, dismiss allowed.
AlertRequest FireDrill() {
    AlertRequest alert;
    alert.broadcast_all = false;
    alert.zones = "North";
    alert.subnets = "Lab";
    alert.self = true;
    alert.message = "Fire drill";
    alert.level = 4;
    alert.sound = 4;
    alert.timer = "-1";
    return alert;
}

TEST(AlertRequestForms, AreByteExact) {
    // The level and sound values are emitted as given, without range checks. "<e-mail BROADCAST>"
    // in the zone list is accepted because it is not one of the refused tags.
    AlertRequest no_dismiss = FireDrill();
    no_dismiss.broadcast_all = true;
    no_dismiss.self = false;
    no_dismiss.client_may_dismiss = false;
    no_dismiss.zones = "North;South;<e-mail BROADCAST>";
    no_dismiss.subnets = "";
    no_dismiss.level = 911;
    no_dismiss.sound = -1;

    AlertRequest balloon = FireDrill();
    balloon.balloon_title = "Heads up";
    // FireDrill never sets client_may_dismiss, and its broadcast form has no ClientDismiss
    // element. So allowing dismissal is the default, and only false adds the element.
    balloon.client_may_dismiss = false;  // the balloon form has no dismiss slot

    AlertRequest test;  // the silent-testing page: everything empty or 0, self 1

    AlertRequest sender;
    sender.message = "Evacuate now";
    sender.level = 5;
    sender.sound = 5;
    sender.timer = "120";
    AlertRequest sender_no_dismiss = sender;
    sender_no_dismiss.client_may_dismiss = false;
    sender_no_dismiss.timer = "0";

    // The broadcast, balloon and test forms share one body and differ in container name and title.
    // Every element from AlertMessage on ends in "\n". The sender form drops zone, subnet, self
    // and title, puts ClientDismiss straight after BroadcastMessage, and adds CR LF and a blank
    // line before the end marker.
    ExpectForms({
        {"broadcast, worked example", BuildBroadcastRequest(FireDrill()),
         "<VORNA Broadcast><BroadcastMessage>0</BroadcastMessage><AlertZone>North</AlertZone>"
         "<AlertSubnet>Lab</AlertSubnet><AlertSelf>1</AlertSelf>"
         "<AlertMessage>Fire drill</AlertMessage>\n<AlertLevel>4</AlertLevel>\n"
         "<AlertSound>4</AlertSound>\n<AlertTimer>-1</AlertTimer>\n"
         "<BalloonTitle></BalloonTitle>\n</VORNA Broadcast>\r\n#EndOfLine."},
        {"broadcast, user may not dismiss", BuildBroadcastRequest(no_dismiss),
         "<VORNA Broadcast><BroadcastMessage>1</BroadcastMessage>"
         "<AlertZone>North;South;<e-mail BROADCAST></AlertZone>"
         "<AlertSubnet></AlertSubnet><AlertSelf>0</AlertSelf>"
         "<AlertMessage>Fire drill</AlertMessage>\n<AlertLevel>911</AlertLevel>\n"
         "<AlertSound>-1</AlertSound>\n<AlertTimer>-1</AlertTimer>\n"
         "<BalloonTitle></BalloonTitle>\n<ClientDismiss>0</ClientDismiss>\n"
         "</VORNA Broadcast>\r\n#EndOfLine."},
        {"balloon", BuildBalloonRequest(balloon),
         "<VORNA Balloon><BroadcastMessage>0</BroadcastMessage><AlertZone>North</AlertZone>"
         "<AlertSubnet>Lab</AlertSubnet><AlertSelf>1</AlertSelf>"
         "<AlertMessage>Fire drill</AlertMessage>\n<AlertLevel>4</AlertLevel>\n"
         "<AlertSound>4</AlertSound>\n<AlertTimer>-1</AlertTimer>\n"
         "<BalloonTitle>Heads up</BalloonTitle>\n</VORNA Balloon>\r\n#EndOfLine."},
        {"silent test", BuildTestRequest(test),
         "<VORNA TEST><BroadcastMessage>0</BroadcastMessage><AlertZone></AlertZone>"
         "<AlertSubnet></AlertSubnet><AlertSelf>1</AlertSelf><AlertMessage></AlertMessage>\n"
         "<AlertLevel>0</AlertLevel>\n<AlertSound>0</AlertSound>\n<AlertTimer></AlertTimer>\n"
         "<BalloonTitle></BalloonTitle>\n</VORNA TEST>\r\n#EndOfLine."},
        {"clear", BuildClearRequest(),
         "<VORNA Broadcast><BroadcastMessage>1</BroadcastMessage><AlertZone></AlertZone>"
         "<AlertTimer>0</AlertTimer></VORNA Broadcast>\r\n#EndOfLine."},
        {"sender", BuildSenderRequest(sender),
         "<VORNA Broadcast><BroadcastMessage>1</BroadcastMessage>"
         "<AlertMessage>Evacuate now</AlertMessage>\n<AlertLevel>5</AlertLevel>\n"
         "<AlertSound>5</AlertSound>\n<AlertTimer>120</AlertTimer>\r\n"
         "</VORNA Broadcast>\r\n\r\n#EndOfLine."},
        {"sender, no dismiss, clear", BuildSenderRequest(sender_no_dismiss),
         "<VORNA Broadcast><BroadcastMessage>1</BroadcastMessage>"
         "<ClientDismiss>0</ClientDismiss><AlertMessage>Evacuate now</AlertMessage>\n"
         "<AlertLevel>5</AlertLevel>\n<AlertSound>5</AlertSound>\n"
         "<AlertTimer>0</AlertTimer>\r\n</VORNA Broadcast>\r\n\r\n#EndOfLine."},
    });
}

// The sender form writes only the message, level, sound, timer and dismiss fields. Changing any
// other field leaves its bytes identical.
TEST(AlertRequestForms, SenderFormIgnoresTheManagerOnlyFields) {
    AlertRequest alert;
    alert.message = "m";
    alert.timer = "5";
    const auto plain = BuildSenderRequest(alert);
    alert.zones = "North";
    alert.subnets = "Lab";
    alert.self = false;
    alert.balloon_title = "</VORNA>";  // not part of this form, so not refused either
    alert.broadcast_all = false;       // the sender always broadcasts
    EXPECT_EQ(BuildSenderRequest(alert), plain);
}

// A value holding a tag would change what the receivers read (a shorter text, another
// kind of alert, a message cut at "</VORNA>"), so such requests are not built.
TEST(AlertRequestForms, RefuseValuesHoldingTagsTheReceiversLookFor) {
    // Each case holds a captureless lambda, converted to a plain function pointer, that plants one
    // bad value in a copy of FireDrill.
    struct Case {
        const char* what;
        void (*change)(AlertRequest&);
    };
    const Case cases[] = {
        {"own closing tag in message", [](AlertRequest& a) { a.message = "a</AlertMessage>b"; }},
        {"envelope close in message", [](AlertRequest& a) { a.message = "a</VORNA>b"; }},
        {"container in message", [](AlertRequest& a) { a.message = "<VORNA TEST>"; }},
        {"later element in message", [](AlertRequest& a) { a.message = "<AlertLevel>9"; }},
        {"MessageID in message", [](AlertRequest& a) { a.message = "<MessageID>1"; }},
        {"tag in zone list", [](AlertRequest& a) { a.zones = "North</AlertZone>"; }},
        {"tag in subnet list", [](AlertRequest& a) { a.subnets = "<AlertSelf>0</AlertSelf>"; }},
        {"tag in timer", [](AlertRequest& a) { a.timer = "1</AlertTimer>"; }},
        {"tag in title", [](AlertRequest& a) { a.balloon_title = "</BalloonTitle>"; }},
    };
    for (const auto& c : cases) {
        AlertRequest alert = FireDrill();
        c.change(alert);
        // All three manager forms refuse every planted tag, whichever field carries it.
        EXPECT_EQ(BuildBroadcastRequest(alert), std::nullopt) << c.what;
        EXPECT_EQ(BuildBalloonRequest(alert), std::nullopt) << c.what;
        EXPECT_EQ(BuildTestRequest(alert), std::nullopt) << c.what;
    }
    AlertRequest sender;
    sender.message = "stop</VORNA>";
    EXPECT_EQ(BuildSenderRequest(sender), std::nullopt);

    // Angle brackets that form no such tag are plain text.
    AlertRequest harmless = FireDrill();
    // Even the end-marker text inside the message is accepted here.
    harmless.message = "x < y > z <b>bold</b> #EndOfLine.";
    EXPECT_TRUE(BuildBroadcastRequest(harmless));
}

// The server handles one receive of at most 8,191 bytes; a longer request would be
// acted on in pieces.
TEST(AlertRequestForms, FitOneServerBlockOrAreRefused) {
    AlertRequest alert = FireDrill();
    alert.message.clear();
    // `base` is the request size with an empty message, so a message of kServerBlockMax − base
    // bytes fills the block exactly.
    const std::size_t base = BuildBroadcastRequest(alert)->size();
    alert.message.assign(kServerBlockMax - base, 'x');
    const auto largest = BuildBroadcastRequest(alert);
    ASSERT_TRUE(largest);
    // The largest accepted broadcast is exactly 8,191 bytes, which pins kServerBlockMax at that
    // value.
    EXPECT_EQ(largest->size(), 8191u);
    // One byte more than the block holds is refused.
    alert.message += 'x';
    EXPECT_FALSE(BuildBroadcastRequest(alert).has_value());
    // A message the size of the whole block is refused by every form, the sender's included.
    alert.message.assign(kServerBlockMax, 'x');
    EXPECT_FALSE(BuildBalloonRequest(alert).has_value());
    EXPECT_FALSE(BuildTestRequest(alert).has_value());

    AlertRequest sender;
    sender.message.assign(kServerBlockMax, 'x');
    EXPECT_FALSE(BuildSenderRequest(sender).has_value());
    sender.message.assign(1023, 'x');  // the sender's own message width
    EXPECT_TRUE(BuildSenderRequest(sender));
}

// What the server and the clients read back out of a built request.
TEST(AlertRequestForms, ReadBackAsTheirFields) {
    AlertRequest alert = FireDrill();
    alert.zones = "North;<e-mail BROADCAST>";
    alert.client_may_dismiss = false;
    const auto request = BuildBroadcastRequest(alert);
    ASSERT_TRUE(request);
    // The zone list comes back with its angle brackets intact, because "<e-mail BROADCAST>"
    // neither closes the element nor is refused.
    EXPECT_EQ(ExtractValue(*request, element::kAlertZone), "North;<e-mail BROADCAST>");
    EXPECT_EQ(ExtractValue(*request, element::kAlertSubnet), "Lab");
    EXPECT_EQ(ExtractValue(*request, element::kAlertMessage), "Fire drill");
    EXPECT_EQ(ExtractValue(*request, element::kClientDismiss), "0");
    EXPECT_TRUE(HasElement(*request, element::kBroadcastContainer));
    // The container opens as "<VORNA Broadcast>", with a name after VORNA, so no element called
    // plain VORNA is found.
    EXPECT_FALSE(HasElement(*request, "VORNA"));
    EXPECT_TRUE(Contains(*request, kEndMarker));
}

TEST(Registration, IsOneLineEndingInCrLf) {
    Registration r;
    r.guid = "0123456789abcdef0123456789abcdef";
    r.sid = "S-1-22-1-1000";
    r.domain_name = "EXAMPLE";
    r.user_name = "alice";
    r.computer_name = "ws17";
    // The OSVersion element is built as major, minor and detail joined by commas.
    r.os_major = 6;
    r.os_minor = 1;
    r.os_detail = "Service Pack 1";
    EXPECT_EQ(BuildRegistration(r),
              "<VORNA><ClientVersion>2.9</ClientVersion>"
              "<GUID>0123456789abcdef0123456789abcdef</GUID><SID>S-1-22-1-1000</SID>"
              "<DomainName>EXAMPLE</DomainName><UserName>alice</UserName>"
              "<ComputerName>ws17</ComputerName><OSVersion>6,1,Service Pack 1</OSVersion>"
              "</VORNA>\r\n");

    Registration nobody;  // nobody logged on, no service pack
    nobody.os_major = 5;
    nobody.os_minor = 1;
    // Unset fields appear as empty elements. Client version 2.9 is written even though this test
    // never sets it, so it is the default value. An empty detail still leaves the trailing comma
    // after the minor version.
    EXPECT_EQ(BuildRegistration(nobody),
              "<VORNA><ClientVersion>2.9</ClientVersion><GUID></GUID><SID></SID>"
              "<DomainName></DomainName><UserName></UserName><ComputerName></ComputerName>"
              "<OSVersion>5,1,</OSVersion></VORNA>\r\n");
}

TEST(Registration, CutsValuesThatWouldBreakTheMessage) {
    Registration r;
    // Each value is cut at the first closing tag or end marker, not refused. The unset major and
    // minor versions read back as "0,0,".
    r.computer_name = "ws17</ComputerName>evil";
    r.user_name = "bob#EndOfLine.";
    r.os_detail = "Linux </VORNA>";
    r.guid = std::string(300, 'g');
    const std::string message = BuildRegistration(r);
    EXPECT_EQ(ExtractValue(message, element::kComputerName), "ws17");
    EXPECT_EQ(ExtractValue(message, element::kUserName), "bob");
    EXPECT_EQ(ExtractValue(message, element::kOsVersion), "0,0,Linux ");
    // A 300-byte GUID with nothing to cut at is held to 254 bytes.
    EXPECT_EQ(ExtractValue(message, element::kGuid), std::string(254, 'g'));
    EXPECT_FALSE(Contains(message, kEndMarker));

    // Every field is far too long, so each is held to its own width. The whole registration still
    // fits one server block and keeps its closing envelope and CR LF.
    Registration longest;
    longest.client_version = std::string(50, 'v');
    longest.computer_name = std::string(5000, 'c');
    longest.os_detail = std::string(5000, 'o');
    for (auto* field : {&longest.guid, &longest.sid, &longest.domain_name, &longest.user_name}) {
        *field = std::string(5000, 'x');
    }
    const std::string big = BuildRegistration(longest);
    EXPECT_LE(big.size(), kServerBlockMax);
    EXPECT_EQ(ExtractValue(big, element::kComputerName)->size(), kComputerNameWidth);
    EXPECT_EQ(ExtractValue(big, element::kClientVersion)->size(), kClientVersionWidth);
    // The width limit applies to the whole OSVersion value, including major, minor and commas, not
    // to the detail text alone.
    EXPECT_EQ(ExtractValue(big, element::kOsVersion)->size(), kIdentityWidth);
    EXPECT_TRUE(big.ends_with("</VORNA>\r\n"));
}

TEST(AuthRequest, IsByteExactAndStaysWithinItsLimit) {
    ExpectForms({
        {"credentials", BuildAuthRequest("admin", "s3cret<>"),
         "<VORNA><AUTH><USERNAME>admin</USERNAME><PASSWORD>s3cret<></PASSWORD></AUTH></VORNA>"},
        {"empty credentials (the server declines them)", BuildAuthRequest("", ""),
         "<VORNA><AUTH><USERNAME></USERNAME><PASSWORD></PASSWORD></AUTH></VORNA>"},
    });
    // Credentials at the largest width the builder accepts still produce a request within
    // kAuthRequestMax.
    const std::string longest(kAuthValueWidth, 'p');
    const auto request = BuildAuthRequest(longest, longest);
    ASSERT_TRUE(request);
    EXPECT_LE(request->size(), kAuthRequestMax);
}

// Unlike registration values, credentials are never cut: a request that would be too long or would
// hold a tag is not built at all. "s3cret<>" above shows that brackets forming no tag are
// accepted.
TEST(AuthRequest, RefusesValuesTheServerWouldMisread) {
    const std::string too_long(kAuthValueWidth + 1, 'p');
    struct Case {
        const char* what;
        std::string_view user;
        std::string_view password;
    };
    const Case cases[] = {
        {"password longer than the server keeps", "admin", too_long},
        {"user name longer than the server keeps", too_long, "pw"},
        {"password holding its closing tag", "admin", "a</PASSWORD>b"},
        {"user name holding the password tag", "ad<PASSWORD>min", "pw"},
        {"password holding the end marker", "admin", "x#EndOfLine."},
        {"user name closing the request", "admin</AUTH>", "pw"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildAuthRequest(c.user, c.password), std::nullopt) << c.what;
    }
}

TEST(ServerMessages, AreByteExact) {
    // The status texts keep two spaces after "complete." and print the counts as given, including
    // a byte count of -1.
    ExpectForms({
        {"clients connected", BuildClientsConnectedStatus(12),
         "<VORNA><STATUS>Clients Connected: 12</STATUS></VORNA>"},
        {"broadcast complete", BuildBroadcastCompleteStatus(417, 3),
         "<VORNA><STATUS>Broadcasting complete.  417 bytes sent to 3 clients.</STATUS></VORNA>"},
        {"broadcast, nothing sent", BuildBroadcastCompleteStatus(0, 0),
         "<VORNA><STATUS>Broadcasting complete.  0 bytes sent to 0 clients.</STATUS></VORNA>"},
        {"broadcast, last send failed", BuildBroadcastCompleteStatus(-1, 2),
         "<VORNA><STATUS>Broadcasting complete.  -1 bytes sent to 2 clients.</STATUS></VORNA>"},
        {"e-mail broadcast complete", BuildEmailBroadcastCompleteStatus(417, 3),
         "<VORNA><STATUS>E-mail broadcast complete.  Computer broadcasting complete: 417 bytes "
         "sent to 3 clients.</STATUS></VORNA>"},
        {"acknowledgement", BuildAcknowledgement("20240131235959-0001", 3),
         "<STATUS><MESSAGEID>20240131235959-0001</MESSAGEID><ALERTSTYLE>3</ALERTSTYLE>"
         "</STATUS>"},
        {"enveloped acknowledgement", BuildEnvelopedAcknowledgement("20240131235959-0001", 1),
         "<VORNA><STATUS><MESSAGEID>20240131235959-0001</MESSAGEID><ALERTSTYLE>1</ALERTSTYLE>"
         "</STATUS></VORNA>"},
        {"acknowledgement, id cut before a tag", BuildAcknowledgement("2024-0001</STATUS>", 2),
         "<STATUS><MESSAGEID>2024-0001</MESSAGEID><ALERTSTYLE>2</ALERTSTYLE></STATUS>"},
    });
}

TEST(WrappedAlert, HoldsTheWholeBlockBetweenMessageIdAndClosingEnvelope) {
    const std::string block =
        "<VORNA Broadcast><BroadcastMessage>1</BroadcastMessage><AlertMessage>hi</AlertMessage>"
        "\n</VORNA Broadcast>\r\n#EndOfLine.";
    // The id element, the block and the closing envelope follow one another with no separator
    // between them.
    const std::string wrapped = BuildWrappedAlert("20240131235959-0001", block);
    EXPECT_EQ(wrapped, "<VORNA><MessageID>20240131235959-0001</MessageID>" + block + "</VORNA>");
    // A client cuts messages from "<VORNA>" to the next "</VORNA>": the container's closing
    // tag must not end it early.
    EXPECT_EQ(ExtractValue(wrapped, "VORNA"), "<MessageID>20240131235959-0001</MessageID>" + block);
}

TEST(WrappedAlert, NeverPassesItsBufferAndKeepsTheClosingEnvelope) {
    // A 70,000-byte block and a 300-byte id are cut to fit kWrappedAlertMax exactly. The content
    // loses its tail, the closing "</VORNA>" is kept, and the id is held to kMessageIdWidth.
    const std::string huge(70000, 'x');
    const std::string wrapped = BuildWrappedAlert(std::string(300, '9'), huge);
    EXPECT_EQ(wrapped.size(), kWrappedAlertMax);
    EXPECT_TRUE(wrapped.ends_with("x</VORNA>"));
    EXPECT_EQ(ExtractValue(wrapped, element::kMessageId)->size(), kMessageIdWidth);

    const std::string block(kServerBlockMax, 'b');  // the largest block is never cut
    EXPECT_EQ(ExtractValue(BuildWrappedAlert("20240131235959-0001", block), "VORNA"),
              "<MessageID>20240131235959-0001</MessageID>" + block);
}

TEST(Report, IsByteExact) {
    // Every report line, header included, ends its last field with a tab before CR LF.
    const std::string details =
        std::string(kReportHeaderLine) +
        BuildReportLine({"WS17", "0123abcd", "alice", "6,1,Service Pack 1", "2.9"});
    EXPECT_EQ(details,
              "Computer Name\tGUID\tUserName\tOS Version\tVORNA Version\t\r\n"
              "WS17\t0123abcd\talice\t6,1,Service Pack 1\t2.9\t\r\n");
    EXPECT_EQ(BuildReport("20240131235959-0001", details),
              "<VORNA><REPORT><REPORTID>20240131235959-0001</REPORTID><DETAILS>"
              "Computer Name\tGUID\tUserName\tOS Version\tVORNA Version\t\r\n"
              "WS17\t0123abcd\talice\t6,1,Service Pack 1\t2.9\t\r\n"
              "</DETAILS></REPORT></VORNA>");
    // An empty line is five tabs and CR LF, so the column count never varies.
    EXPECT_EQ(BuildReportLine({}), "\t\t\t\t\t\r\n");
}

// A peer's registration values end up in every manager's report: they must neither shift
// its columns nor end the report message early.
TEST(Report, LineValuesAreCutWhereTheyWouldBreakTheReport) {
    // Each value is cut at its first tab, CR, LF, tag or end marker. So "WS\t17" becomes "WS", and
    // "bob</DETAILS>" becomes "bob".
    EXPECT_EQ(
        BuildReportLine({"WS\t17", "g\r\nx", "bob</DETAILS>", "os</VORNA>", "2.9#EndOfLine."}),
        "WS\tg\tbob\tos\t2.9\t\r\n");
}

// The server measures a line before building it, to drop it when the report is full: the
// measure must be the built line's length, cut values included.
TEST(Report, LineSizeIsTheBuiltLinesLength) {
    // The cases cover an empty line, a plain line, values that are cut, and values made only of
    // characters that cut.
    const ReportLine lines[] = {
        {},
        {"WS17", "0123abcd", "alice", "6,1,Service Pack 1", "2.9"},
        {"WS\t17", "g\r\nx", "bob</DETAILS>", "os</VORNA>", "2.9#EndOfLine."},
        {"<", "#EndOfLine.", "\n", "\t", "\r"},
    };
    for (const ReportLine& line : lines) {
        EXPECT_EQ(ReportLineSize(line), BuildReportLine(line).size()) << BuildReportLine(line);
    }
}

TEST(Report, DetailsAndIdStayWithinTheirLimits) {
    // A 300-byte id is held to kMessageIdWidth. 60,000 bytes of details are cut to
    // kReportDetailsLimit − 1. The whole report stays below kReportBuffer and keeps its closing
    // tags.
    const std::string report = BuildReport(std::string(300, '1'), std::string(60000, 'd'));
    EXPECT_EQ(ExtractValue(report, element::kReportId)->size(), kMessageIdWidth);
    EXPECT_EQ(ExtractValue(report, element::kDetails)->size(), kReportDetailsLimit - 1);
    EXPECT_LT(report.size(), kReportBuffer);
    EXPECT_TRUE(report.ends_with("</DETAILS></REPORT></VORNA>"));
}

}  // namespace
}  // namespace vorna::protocol

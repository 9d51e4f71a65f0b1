// Each received message acted on by itself, by its own tags.
#include "client/connection/dispatch_block.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "common/message_forms.hpp"
#include "common/protocol_tags.hpp"

namespace vorna::client {
namespace {

namespace proto = vorna::protocol;

// A message is classified by its own outer tags only. An alert whose body quotes an AUTH approval
// is kOther. So are a mode announcement, plain text and a STATUS missing its closing tag.
TEST(DispatchBlockTest, ClassifiesEachMessageByItsOwnTags) {
    const std::string alert_quoting_approval = proto::BuildWrappedAlert(
        "20261212101010-0001",
        "<VORNA Broadcast><AlertMessage><AUTH>APPROVED</AUTH></AlertMessage></VORNA Broadcast>");
    struct Case {
        const char* what;
        std::string message;
        MessageClass expected;
    };
    // Answers as servers of every version write them.
    const std::vector<Case> cases = {
        {"approval", "<VORNA><AUTH>APPROVED</AUTH></VORNA>", MessageClass::kAuthApproved},
        {"decline", "<VORNA><AUTH>DECLINED</AUTH></VORNA>", MessageClass::kAuthDeclined},
        {"alert quoting an approval", alert_quoting_approval, MessageClass::kOther},
        {"status", proto::BuildClientsConnectedStatus(3), MessageClass::kStatus},
        {"report", proto::BuildReport("id", "details"), MessageClass::kReport},
        {"data", "<VORNA><DATA><ZONECOUNT>1</ZONECOUNT></DATA></VORNA>", MessageClass::kData},
        {"mode announcement", "<VORNA><MODE>DATASTREAM</MODE></VORNA>", MessageClass::kOther},
        {"welcome", "Welcome!", MessageClass::kOther},
        {"status without its end", "<VORNA><STATUS>x</VORNA>", MessageClass::kOther},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifyMessage(c.message), c.expected) << c.what;
    }
}

// An alert quoting an approval goes to on_message and leaves auth at kAuthNoAnswer. Each later
// direct answer overwrites auth, so a decline replaces an earlier approval.
TEST(DispatchBlockTest, OnlyAnAuthAnswerSetsAuthResult) {
    std::atomic<int> auth{kAuthNoAnswer};
    std::vector<std::string> others;
    DispatchHooks hooks;
    hooks.on_message = [&](const std::string& m) { others.push_back(m); };
    const std::string alert = proto::BuildWrappedAlert(
        "20261212101010-0001",
        "<VORNA Broadcast><AlertMessage><AUTH>APPROVED</AUTH></AlertMessage></VORNA Broadcast>");
    DispatchBlock(alert, hooks, auth);
    EXPECT_EQ(auth, kAuthNoAnswer);
    EXPECT_EQ(others.size(), 1u);
    DispatchBlock(proto::kAuthApproved, hooks, auth);
    EXPECT_EQ(auth, kAuthApproved);
    DispatchBlock(proto::kAuthDeclined, hooks, auth);
    EXPECT_EQ(auth, kAuthDeclined);
}

// The status hook gets the inner text, and the report hook gets the id and the details separately.
// The data hook gets the whole message, tags included.
TEST(DispatchBlockTest, HooksGetTheirParts) {
    std::atomic<int> auth{kAuthNoAnswer};
    std::string status, report_id, details, data;
    DispatchHooks hooks;
    hooks.on_status = [&](const std::string& s) { status = s; };
    hooks.on_report = [&](const std::string& id, const std::string& d) {
        report_id = id;
        details = d;
    };
    hooks.on_data = [&](const std::string& m) { data = m; };
    DispatchBlock(proto::BuildClientsConnectedStatus(7), hooks, auth);
    EXPECT_EQ(status, "Clients Connected: 7");
    const std::string long_id(300, 'i');
    DispatchBlock("<VORNA><REPORT><REPORTID>" + long_id + "</REPORTID><DETAILS>a\tb\r\n</DETAILS>" +
                      "</REPORT></VORNA>",
                  hooks, auth);
    // The 300-character report id is cut to kReportIdWidth characters.
    EXPECT_EQ(report_id, std::string(kReportIdWidth, 'i'));
    // Details pass through unchanged, including the tab and CRLF, unlike the control characters
    // filtered from published settings.
    EXPECT_EQ(details, "a\tb\r\n");
    const std::string zone = "<VORNA><DATA><ZONE><ZONENAME>North</ZONENAME></ZONE></DATA></VORNA>";
    DispatchBlock(zone, hooks, auth);
    EXPECT_EQ(data, zone);
}

}  // namespace
}  // namespace vorna::client

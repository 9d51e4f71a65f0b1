/*
 * Checks that MessageFramer cuts a byte stream into whole messages, however the receives split it.
 * Each test sends pieces through Feed, which appends one piece and then calls Next until the
 * framer asks for more bytes, so both several messages in one receive and one message spread over
 * many receives come out in order. ServerForms pairs every form a server receives with the message
 * the framer should report for it. The server and client framers are checked at every split offset
 * and on joined streams with tickles and noise between the messages. They are also checked against
 * oversized messages, which must be counted as overflows and dropped while framing goes on with
 * the next message.
 */
#include "protocol/message_framer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/message_forms.hpp"
#include "protocol/protocol_tags.hpp"

namespace vorna::protocol {
namespace {

using Result = MessageFramer::Result;

// Everything one run of the framer produced: the messages in arrival order, and how many times
// Next reported an overflow.
struct Drained {
    std::vector<std::string> messages;
    int overflows = 0;
};

// Feeds `pieces` one receive at a time and collects everything that comes out.
Drained Feed(MessageFramer& framer, const std::vector<std::string>& pieces) {
    Drained out;
    std::string message;
    for (const auto& piece : pieces) {
        framer.Append(piece);
        // Next is called until it returns kNeedMore, because one receive can complete several
        // messages. Any result other than kNeedMore or kOverflow is taken as a message left in
        // `message`.
        for (;;) {
            const Result result = framer.Next(message);
            if (result == Result::kNeedMore) {
                break;
            }
            if (result == Result::kOverflow) {
                ++out.overflows;
            } else {
                out.messages.push_back(message);
            }
        }
    }
    return out;
}

// An alert with every field filled. The tests dereference the optional each Build*Request returns
// for it, so they rely on every builder accepting it.
AlertRequest Drill() {
    AlertRequest alert;
    alert.zones = "North";
    alert.message = "Fire drill: leave by the east stairs";
    alert.level = 5;
    alert.sound = 5;
    alert.timer = "-1";
    return alert;
}

// A complete registration, which gives the one server form whose bytes end in CR LF.
Registration Workstation() {
    Registration r;
    r.client_version = "2.9";
    r.guid = "0123456789abcdef0123456789abcdef";
    r.sid = "S-1-5-18";
    r.user_name = "alice";
    r.computer_name = "ws-17";
    r.os_major = 6;
    r.os_minor = 1;
    r.os_detail = "Debian GNU/Linux 12 (bookworm)";
    return r;
}

// Every message a server receives, as its peers send it (the registration keeps its CR LF,
// which is not part of the message).
struct ServerForm {
    const char* what;
    // The bytes on the wire and the message the framer should report for them. The two are equal
    // for every form except the registration, whose last two bytes are dropped.
    std::string sent;
    std::string message;
};

std::vector<ServerForm> ServerForms() {
    const std::string registration = BuildRegistration(Workstation());
    const std::string sender = *BuildSenderRequest(Drill());
    return {
        {"greeting", std::string(kGreeting), std::string(kGreeting)},
        {"identity", std::string(kClientIdentityLine), std::string(kClientIdentityLine)},
        {"registration", registration, registration.substr(0, registration.size() - 2)},
        {"auth", *BuildAuthRequest("manager", "secret"), *BuildAuthRequest("manager", "secret")},
        {"broadcast", *BuildBroadcastRequest(Drill()), *BuildBroadcastRequest(Drill())},
        {"balloon", *BuildBalloonRequest(Drill()), *BuildBalloonRequest(Drill())},
        {"test", *BuildTestRequest(Drill()), *BuildTestRequest(Drill())},
        {"clear", BuildClearRequest(), BuildClearRequest()},
        {"sender", sender, sender},
        {"bare ack", BuildAcknowledgement("20261212101010-0001", 3),
         BuildAcknowledgement("20261212101010-0001", 3)},
        {"enveloped ack", BuildEnvelopedAcknowledgement("20261212101010-0001", 1),
         BuildEnvelopedAcknowledgement("20261212101010-0001", 1)},
    };
}

TEST(MessageFramerTest, ServerFormsArriveWholeAtEverySplitOffset) {
    for (const auto& form : ServerForms()) {
        // The expected message must start at offset 0 of what is sent, so the framer reports a
        // leading part of the bytes and never anything from inside them.
        ASSERT_EQ(form.sent.find(form.message), 0u) << form.what;
        // The cut runs up to the size inclusive, so the first and last runs each feed one empty
        // piece. A fresh framer per cut keeps one run's leftover bytes out of the next run.
        for (std::size_t cut = 0; cut <= form.sent.size(); ++cut) {
            auto framer = MessageFramer::ForServer();
            const auto out = Feed(framer, {form.sent.substr(0, cut), form.sent.substr(cut)});
            ASSERT_EQ(out.messages.size(), 1u) << form.what << " cut at " << cut;
            EXPECT_EQ(out.messages[0], form.message) << form.what << " cut at " << cut;
            EXPECT_EQ(out.overflows, 0);
        }
    }
}

TEST(MessageFramerTest, EveryServerFormJoinedInOneReceiveComesOutSeparately) {
    std::string all;
    std::vector<std::string> expected;
    for (const auto& form : ServerForms()) {
        // A tickle follows every form, but expected holds only the messages, so the framer must
        // skip each tickle between them.
        all += form.sent;
        all += kTickle;
        expected.push_back(form.message);
    }
    auto framer = MessageFramer::ForServer();
    EXPECT_EQ(Feed(framer, {all}).messages, expected);

    // The same stream one byte per receive.
    std::vector<std::string> bytes;
    // One-byte receives make every tag and every marker arrive split across receives.
    for (char c : all) {
        bytes.emplace_back(1, c);
    }
    auto trickled = MessageFramer::ForServer();
    EXPECT_EQ(Feed(trickled, bytes).messages, expected);
}

TEST(MessageFramerTest, TwoAlertRequestsInOneReceiveAreTwoMessages) {
    const std::string one = *BuildBroadcastRequest(Drill());
    auto framer = MessageFramer::ForServer();
    // The first receive holds one whole request plus the first 40 bytes of the second, so the
    // framer must keep that tail until the rest arrives.
    const auto out = Feed(framer, {one + one.substr(0, 40), one.substr(40)});
    ASSERT_EQ(out.messages.size(), 2u);
    EXPECT_EQ(out.messages[0], one);
    EXPECT_EQ(out.messages[1], one);
}

TEST(MessageFramerTest, ClientFormsArriveWholeAtEverySplitOffsetAndNoiseIsSkipped) {
    const std::string wrapped =
        BuildWrappedAlert("20261212101010-0007", *BuildBroadcastRequest(Drill()));
    // The noise between client messages is the tickles after the welcome and after the approval,
    // and the CR LF after the notice. None of these appear in expected, so the framer must drop
    // them all.
    const std::string stream = std::string(kWelcome) + std::string(kTickle) + wrapped +
                               std::string(kAuthApproved) + std::string(kTickle) +
                               std::string(kDomainAuthenticationNotice) + "\r\n" +
                               BuildClientsConnectedStatus(3);
    const std::vector<std::string> expected = {
        std::string(kWelcome), wrapped, std::string(kAuthApproved),
        std::string(kDomainAuthenticationNotice), BuildClientsConnectedStatus(3)};
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        auto framer = MessageFramer::ForClient();
        const auto out = Feed(framer, {stream.substr(0, cut), stream.substr(cut)});
        ASSERT_EQ(out.messages, expected) << "cut at " << cut;
    }
}

TEST(MessageFramerTest, OverlongMessagesAreDiscardedAndTheStreamGoesOn) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        int overflows;
        std::vector<std::string> messages;
    };
    // kServerBlockMax bytes of filler. With a 7-byte opener in front, any message built around it
    // is already over the bound.
    const std::string big(kServerBlockMax, 'x');
    const std::string greeting(kGreeting);
    // An unfinished message past the bound counts one overflow even as more bytes keep arriving. A
    // complete message 15 bytes over the bound is dropped, and the greeting after it is still
    // framed. When the 7-byte opener and the 8-byte closer replace the 15 bytes cut from big, the
    // message is exactly kServerBlockMax long and must be accepted. Filler with no opener never
    // overflows, however long it is.
    const std::vector<Case> cases = {
        {"unfinished past the bound", {"<VORNA>" + big, "more"}, 1, {}},
        {"complete but too long", {"<VORNA>" + big + "</VORNA>" + greeting}, 1, {greeting}},
        {"exactly the bound",
         {"<VORNA>" + big.substr(15) + "</VORNA>"},
         0,
         {"<VORNA>" + big.substr(15) + "</VORNA>"}},
        {"noise never overflows", {big, big, greeting}, 0, {greeting}},
    };
    for (const auto& c : cases) {
        auto framer = MessageFramer::ForServer();
        const auto out = Feed(framer, c.pieces);
        EXPECT_EQ(out.overflows, c.overflows) << c.what;
        EXPECT_EQ(out.messages, c.messages) << c.what;
        // After being drained, the framer never holds more than kServerBlockMax bytes, whatever
        // the input.
        EXPECT_LE(framer.Pending(), kServerBlockMax) << c.what;
    }
}

TEST(MessageFramerTest, AfterAnOversizedMessageTheNextOneIsFramed) {
    // 70,000 bytes of an envelope that never closes, then a whole alert: the alert must
    // come out, however the receives cut the stream.
    const std::string junk = "<VORNA>" + std::string(70000, 'j');
    const std::string alert =
        "<VORNA><MessageID>20261212100000-0001</MessageID><VORNA "
        "Broadcast><AlertMessage>Leave now</AlertMessage><AlertTimer>5"
        "</AlertTimer></VORNA Broadcast></VORNA>";
    // The junk is 70,007 bytes including its opener. The alert and the welcome after it must both
    // come out, with exactly one overflow counted.
    const std::string stream = junk + alert + std::string(kWelcome);
    const std::vector<std::string> expected = {alert, std::string(kWelcome)};
    // The piece sizes range from small, through one just past the junk's 70,000 filler bytes, to
    // the whole stream. Each size is combined with a shift that moves every boundary; a shift of 0
    // starts with an empty piece.
    for (std::size_t piece : {std::size_t{1460}, std::size_t{4096}, std::size_t{32534},
                              std::size_t{65536}, std::size_t{70001}, stream.size()}) {
        for (std::size_t shift : {std::size_t{0}, std::size_t{3}, std::size_t{100}}) {
            std::vector<std::string> pieces = {stream.substr(0, shift)};
            for (std::size_t at = shift; at < stream.size(); at += piece) {
                pieces.push_back(stream.substr(at, piece));
            }
            auto framer = MessageFramer::ForClient();
            const auto out = Feed(framer, pieces);
            EXPECT_EQ(out.messages, expected) << "pieces of " << piece << " after " << shift;
            EXPECT_EQ(out.overflows, 1) << "pieces of " << piece << " after " << shift;
        }
    }
    // The opener of the next message cut across the receive that overflows.
    for (std::size_t cut = junk.size() - 8; cut <= junk.size() + 8; ++cut) {
        auto framer = MessageFramer::ForClient();
        const auto out = Feed(framer, {stream.substr(0, cut), stream.substr(cut)});
        EXPECT_EQ(out.messages, expected) << "cut at " << cut;
    }
}

TEST(MessageFramerTest, AnOpenerCutByTheReceiveIsKeptAcrossNoise) {
    auto framer = MessageFramer::ForClient();
    // 5000 spaces of noise end with the first half of an opener, and the other half comes in the
    // next receive.
    const auto out =
        Feed(framer, {std::string(5000, ' ') + "<VOR", "NA><STATUS>x</STATUS></VORNA>"});
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0], "<VORNA><STATUS>x</STATUS></VORNA>");
    // Only the spaces count as skipped. The 4 bytes of the partial opener are kept and become the
    // start of the message.
    EXPECT_EQ(framer.SkippedBytes(), 5000u);
}

}  // namespace
}  // namespace vorna::protocol

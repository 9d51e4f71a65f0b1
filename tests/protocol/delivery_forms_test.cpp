// The delivery messages: a report in parts comes back whole however TCP cuts it, hostile
// parts and outcomes are refused or cut, and old peers' markers never appear in them.
#include "protocol/delivery_forms.hpp"

#include <gtest/gtest.h>

#include <string>

#include "protocol/message_framer.hpp"
#include "protocol/protocol_tags.hpp"

namespace vorna::protocol {
namespace {

// Builds report details as the header followed by `count` tab-separated rows. Each row is about 80
// to 82 bytes: a "PC-" name, 32 'a' characters, fixed user and state fields, a 19-character
// timestamp and two empty fields before CR LF. So 900 rows come to about 73 KB.
std::string ManyLines(std::size_t count) {
    std::string details(kDeliveryReportHeader);
    for (std::size_t i = 0; i < count; ++i) {
        details += "PC-" + std::to_string(i) + "\t" + std::string(32, 'a') +
                   "\tuser\tnot connected\t2026-12-13 04:00:00\t\t\r\n";
    }
    return details;
}

TEST(DeliveryFormsTest, AReportInPartsArrivesWholeAtEveryCut) {
    const std::string details = ManyLines(900);  // several parts
    const auto parts = BuildReportParts("20261213040000-0001", kReportActive, true, details);
    // More than two parts are required, so some part has both a predecessor and a successor, and
    // the assembler's middle path is exercised.
    ASSERT_GT(parts.size(), 2u);
    std::string stream;
    for (const auto& part : parts) {
        // The bound gives each part 512 bytes beyond kReportPartLimit for the id, state, numbering
        // and tags that surround its chunk of details.
        EXPECT_LE(part.size(), kReportPartLimit + 512);
        // An earlier console looks for these and must find nothing.
        EXPECT_EQ(part.find("<REPORT>"), std::string::npos);
        EXPECT_EQ(part.find("<STATUS>"), std::string::npos);
        stream += part + " ";  // tickles between messages
    }
    // The cuts run from 1 byte, where every tag is split across Append calls, to 30,000 bytes,
    // where one slice holds several whole messages. Each cut starts with a fresh framer and
    // assembler so no state leaks between cuts.
    for (std::size_t cut : {1u, 7u, 100u, 4093u, 30000u}) {
        MessageFramer framer = MessageFramer::ForClient();
        ReportAssembler assembler;
        bool whole = false;
        // substr clamps the last slice to whatever remains of the stream, so a cut that does not
        // divide the stream length still delivers every byte.
        for (std::size_t at = 0; at < stream.size(); at += cut) {
            framer.Append(std::string_view(stream).substr(at, cut));
            std::string message;
            // The loop drains every complete message after each Append, because one slice can
            // finish more than one message.
            while (framer.Next(message) == MessageFramer::Result::kMessage) {
                const auto part = ParseReportPart(message);
                ASSERT_TRUE(part) << cut;
                // `whole` is overwritten by every part, so it is true at the end only if the last
                // part parsed completed the report.
                whole = assembler.Add(*part);
            }
        }
        ASSERT_TRUE(whole) << cut;
        // The reassembled details must equal the input byte for byte. The exercise flag and state
        // passed to BuildReportParts must also come back unchanged.
        EXPECT_EQ(assembler.Result().details, details) << cut;
        EXPECT_TRUE(assembler.Result().exercise);
        EXPECT_EQ(assembler.Result().state, kReportActive);
    }
}

TEST(DeliveryFormsTest, HostileReportPartsAreRefused) {
    // A one-part report numbered 1 of 1 parses, so each failure below comes from the changed
    // numbering alone.
    const std::string good =
        BuildReportPart({"id", std::string(kReportEnded), false, 1, 1, "x\r\n"});
    ASSERT_TRUE(ParseReportPart(good));
    struct Case {
        const char* what;
        int part;
        int parts;
    };
    // Part numbers run from 1 to the part count, and the count must lie between 1 and
    // kReportPartsMax. Each case breaks exactly one of these bounds.
    for (const Case& c :
         {Case{"part 0", 0, 1}, Case{"part past the count", 3, 2}, Case{"no parts", 1, 0},
          Case{"too many parts", 1, kReportPartsMax + 1}, Case{"negative", -1, 2}}) {
        EXPECT_FALSE(ParseReportPart(
            BuildReportPart({"id", std::string(kReportEnded), false, c.part, c.parts, "x"})))
            << c.what;
    }
    // A report carrying an id but no part fields is not taken as a part.
    EXPECT_FALSE(ParseReportPart("<VORNA><ALERTREPORT><REPORTID>x</REPORTID></ALERTREPORT>"));
    // One byte of details past kReportPartLimit is refused even in a single-part report.
    EXPECT_FALSE(ParseReportPart(BuildReportPart(
        {"id", std::string(kReportEnded), false, 1, 1, std::string(kReportPartLimit + 1, 'x')})));
}

TEST(DeliveryFormsTest, OutcomesAndRequestsCannotCarryMarkersAnOldServerActsOn) {
    // The reason carries a tab, the end marker and "<STATUS>", followed by 500 'r' characters.
    // None of the markers may reach the built outcome, and the parsed reason keeps only "X
    // refused", the text before the tab.
    const std::string outcome =
        BuildAlertOutcome("20261213040000-0001", kOutcomeFailed,
                          std::string("X refused\t#EndOfLine.<STATUS>") + std::string(500, 'r'));
    EXPECT_EQ(outcome.find(kEndMarker), std::string::npos);
    EXPECT_EQ(outcome.find("<STATUS>"), std::string::npos);
    const auto parsed = ParseAlertOutcome(outcome);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->message_id, "20261213040000-0001");
    EXPECT_EQ(parsed->outcome, kOutcomeFailed);
    EXPECT_EQ(parsed->reason, "X refused");

    const std::string long_reason =
        BuildAlertOutcome("1", kOutcomeNoSession, std::string(500, 'r'));
    // A reason with nothing to cut at is held to kReasonWidth.
    EXPECT_EQ(ParseAlertOutcome(long_reason)->reason.size(), kReasonWidth);
    // An outcome with no MESSAGEID element is refused.
    EXPECT_FALSE(
        ParseAlertOutcome("<VORNA><ALERTOUTCOME><OUTCOME>FAILED</OUTCOME>"
                          "</ALERTOUTCOME></VORNA>"));
    // An id that is nothing once cut at its first tag (found by the fuzz target).
    EXPECT_FALSE(
        ParseAlertOutcome("<VORNA><ALERTOUTCOME><MESSAGEID></REPORTST>20261213000000-0001"
                          "</MESSAGEID><OUTCOME>FAILED</OUTCOME></ALERTOUTCOME></VORNA>"));

    // An empty id still yields a request. A closing tag, the end marker or 300 digits in the id
    // makes the builder refuse it.
    EXPECT_TRUE(BuildReportRequest(""));
    EXPECT_FALSE(BuildReportRequest("x</MESSAGEID>"));
    EXPECT_FALSE(BuildReportRequest(std::string("a") + std::string(kEndMarker)));
    EXPECT_FALSE(BuildReportRequest(std::string(300, '1')));
}

}  // namespace
}  // namespace vorna::protocol

// "vornasender -report" against a scripted TLS server: the report's parts joined however
// the server's bytes are cut, and how each other ending maps to its outcome.
#include "sender/report_fetcher.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "protocol/delivery_forms.hpp"
#include "protocol/message_forms.hpp"
#include "protocol/protocol_tags.hpp"
#include "tests/sender/exchange_settings.hpp"
#include "tests/sender/tls_script_server.hpp"

namespace vorna::sender {
namespace {

using namespace std::chrono_literals;
using test::TlsScriptServer;

// This is the approval reply that the scripted server sends once it has read the logon.
constexpr std::string_view kApproved = "<VORNA><AUTH>APPROVED</AUTH></VORNA>";
// This alert identifier is asked for and is echoed in every report part.
constexpr std::string_view kId = "20261213080000-0007";

// Builds one report part for kId with the given state, its part number out of parts, and details
// as its body. The remaining flag is always false here.
std::string ReportPart(std::string_view state, int part, int parts, std::string details) {
    return protocol::BuildReportPart(
        {std::string(kId), std::string(state), false, part, parts, std::move(details)});
}

// The welcome and the approval come joined, the report's two parts joined as well, and
// each stream cut in two records at every third offset, tags and values included.
TEST(ReportFetcherTest, ReportPartsCutAnywhereAreJoined) {
    // The first part carries the report header before its line, and the second carries only a
    // line. Each line is tab-separated, with a 32-character field after the name.
    const std::string first = std::string(protocol::kDeliveryReportHeader) + "PC-1\t" +
                              std::string(32, 'a') + "\tuser-1\tshown\t\t\t\r\n";
    const std::string second = "PC-2\t" + std::string(32, 'b') + "\tuser-2\tsent\t\t\t\r\n";
    // Part 2 is written before part 1. The fetcher must order the parts by number, not by arrival,
    // to print first followed by second.
    const std::string answer = ReportPart(protocol::kReportEnded, 2, 2, second) +
                               ReportPart(protocol::kReportEnded, 1, 2, first);
    // The welcome and the approval travel in one write, so the sender has to split "Welcome!" from
    // the reply itself.
    const std::string welcome = "Welcome!" + std::string(kApproved);
    // Cuts run 1, 4, 7 and onward below the answer's length. The welcome gets the same cut taken
    // modulo its length, so its split point moves as well.
    for (std::size_t cut = 1; cut < answer.size(); cut += 3) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        std::string before_approval, request;
        TlsScriptServer server([&](SSL* ssl) {
            // This captures everything the sender wrote up to the end of its logon. It is checked
            // below against the greeting, the identity line and the auth request, in that order.
            before_approval = TlsScriptServer::ReadUntil(ssl, "</AUTH></VORNA>");
            TlsScriptServer::WriteCut(ssl, welcome, cut % welcome.size());
            request = TlsScriptServer::ReadUntil(ssl, "</ALERTREPORT></VORNA>");
            TlsScriptServer::WriteCut(ssl, answer, cut);
            // An empty marker reads until the sender closes, so the script ends only after the
            // sender is done.
            TlsScriptServer::ReadUntil(ssl, {});
        });
        std::ostringstream out, err;
        // The trust pin is the scripted server's own fingerprint, so the TLS key check passes.
        EXPECT_EQ(FetchReport(test::LoopbackLogon(server.Port()), std::string(kId),
                              {server.Fingerprint(), ""}, nullptr, out, err, test::QuickTimings()),
                  SendOutcome::kBroadcastConfirmed)
            << err.str();
        // Join before reading before_approval and request, because the server thread writes them.
        server.Join();
        EXPECT_EQ(before_approval, std::string(protocol::kGreeting) +
                                       std::string(protocol::kInitiatorIdentityLine) +
                                       *protocol::BuildAuthRequest("admin", "secret"));
        EXPECT_EQ(request, *protocol::BuildReportRequest(kId));
        // Standard output holds only the joined parts, while the status line goes to standard
        // error.
        EXPECT_EQ(out.str(), first + second);
        EXPECT_EQ(err.str(), "Report of " + std::string(kId) + " (ended)\n");
    }
}

// Each play ends the scripted exchange at a different point. The 300 ms receive timeout keeps the
// silent cases short.
TEST(ReportFetcherTest, EveryOtherEndingHasItsOutcome) {
    enum class Play {
        kDecline,
        kCloseSilently,
        kSilent,
        kUnknown,
        kCloseAfterApproval,
        kSilentAfterApproval
    };
    struct Case {
        const char* name;
        Play play;
        SendOutcome outcome;
        std::string said;
    };
    // Closing before any answer counts as declined credentials, but closing after approval counts
    // as a failed connection. Silence before approval and silence after it map to different
    // outcomes.
    const Case cases[] = {
        {"declined", Play::kDecline, SendOutcome::kCredentialsDeclined,
         "declined the username/password"},
        {"closed before an answer", Play::kCloseSilently, SendOutcome::kCredentialsDeclined,
         "closed the connection"},
        {"no answer", Play::kSilent, SendOutcome::kNoAuthenticationAnswer,
         "no answer to the username/password from the server in time"},
        {"unknown alert", Play::kUnknown, SendOutcome::kReportUnknown,
         "keeps no report of alert " + std::string(kId)},
        {"closed after approval", Play::kCloseAfterApproval, SendOutcome::kConnectionFailed,
         "closed the connection"},
        {"no report", Play::kSilentAfterApproval, SendOutcome::kTimedOut,
         "no report from the server in time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlsScriptServer server([&](SSL* ssl) {
            TlsScriptServer::ReadUntil(ssl, "</AUTH></VORNA>");
            TlsScriptServer::Write(ssl, "Welcome!");
            switch (c.play) {
                case Play::kDecline:
                    TlsScriptServer::Write(ssl, "<VORNA><AUTH>DECLINED</AUTH></VORNA>");
                    // Returning skips the final read, so the server side goes away right after its
                    // write.
                    return;
                case Play::kCloseSilently:
                    return;
                case Play::kSilent:
                    // Breaking reaches the final read, which holds the connection open without an
                    // answer until the sender gives up.
                    break;
                case Play::kUnknown:
                    TlsScriptServer::Write(ssl, kApproved);
                    TlsScriptServer::ReadUntil(ssl, "</ALERTREPORT></VORNA>");
                    TlsScriptServer::Write(ssl, ReportPart(protocol::kReportUnknown, 1, 1, ""));
                    break;
                case Play::kCloseAfterApproval:
                    TlsScriptServer::Write(ssl, kApproved);
                    TlsScriptServer::ReadUntil(ssl, "</ALERTREPORT></VORNA>");
                    return;
                case Play::kSilentAfterApproval:
                    TlsScriptServer::Write(ssl, kApproved);
                    break;
            }
            TlsScriptServer::ReadUntil(ssl, {});
        });
        std::ostringstream out, err;
        EXPECT_EQ(
            FetchReport(test::LoopbackLogon(server.Port()), std::string(kId),
                        {server.Fingerprint(), ""}, nullptr, out, err, test::QuickTimings(300ms)),
            c.outcome);
        server.Join();
        EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str();
        // No ending prints anything on standard output, not even the unknown-report case.
        EXPECT_EQ(out.str(), "");
    }
}

}  // namespace
}  // namespace vorna::sender

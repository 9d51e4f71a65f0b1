// The load generator against the real server: every simulated agent gets the alert and
// the report holds one line per acknowledgement. Correctness only, never timing.
#include "tests/support/foreground_server.hpp"
#include "tests/support/test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorna::test {
namespace {

// Runs the fanout mode against a live server with 20 agents in 2 processes and checks the JSON
// report by substring, so field order and spacing matter.
TEST(VornaloadTest, FanoutReachesEveryAgentAndTheReportCountsEveryAcknowledgement) {
    TempDir folder;
    ForegroundServer server(folder.Path());
    const auto json = folder / "fanout.json";
    const RunResult run =
        vorna::test::Run(ProgramPath("vornaload"),
                         {"fanout", "--server", "127.0.0.1:" + std::to_string(server.Port()),
                          "--user", "admin", "--password", "secret", "--agents", "20",
                          "--processes", "2", "--alerts", "1", "--json", json.string()});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const std::string report = ReadFile(json);
    // The trailing comma keeps a count such as 200 from matching.
    EXPECT_NE(report.find("\"connected\": 20,"), std::string::npos) << report;
    // One alert to 20 agents: 20 received, 20 acknowledged and 20 lines in the report.
    EXPECT_NE(report.find("\"received\": 20, \"acks\": 20, \"report_lines\": 20"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\"all_received\": true"), std::string::npos) << report;
    EXPECT_NE(report.find("\"report_matches_acks\": true"), std::string::npos) << report;
}

// The baseline of the fan-out: the same agents, a sender of its own, its CPU time.
TEST(VornaloadTest, RawBaselineReachesEveryAgentAndMeasuresItsSender) {
    // The raw mode starts no server and takes no credentials.
    TempDir folder;
    const auto json = folder / "raw.json";
    const RunResult run = vorna::test::Run(
        ProgramPath("vornaload"),
        {"raw", "--agents", "20", "--processes", "2", "--alerts", "2", "--json", json.string()});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const std::string report = ReadFile(json);
    EXPECT_NE(report.find("\"connected\": 20,"), std::string::npos) << report;
    EXPECT_NE(report.find("\"all_received\": true"), std::string::npos) << report;
    // A null CPU figure would mean the sender's time was not measured.
    EXPECT_EQ(report.find("\"cpu_us_per_copy\": null"), std::string::npos) << report;
}

// The zones mode also gets the server's store path; of 20 agents in 3 zones, the test expects 10
// members.
TEST(VornaloadTest, ZoneAlertsReachTheMembersOnly) {
    TempDir folder;
    ForegroundServer server(folder.Path());
    const auto json = folder / "zones.json";
    const RunResult run = vorna::test::Run(
        ProgramPath("vornaload"),
        {"zones", "--server", "127.0.0.1:" + std::to_string(server.Port()), "--user", "admin",
         "--password", "secret", "--agents", "20", "--zones", "3", "--alerts", "1", "--store",
         server.StorePath().string(), "--json", json.string()});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const std::string report = ReadFile(json);
    EXPECT_NE(report.find("\"members\": 10,"), std::string::npos) << report;
    EXPECT_NE(report.find("\"all_received\": true"), std::string::npos) << report;
    EXPECT_NE(report.find("\"report_matches_acks\": true"), std::string::npos) << report;
}

// Each of these incomplete or unknown command lines must end with exit code 2; a bare mode name
// and a mode missing options both count.
TEST(VornaloadTest, UsageErrorsExitWithTwo) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {},
             {"nonsense"},
             {"fanout"},
             {"fanout", "--server", "127.0.0.1:1"},
             {"seed"},
             {"zones", "--server", "127.0.0.1:1", "--user", "u", "--password", "p"}}) {
        // Only the exit code is checked; the output goes unread.
        EXPECT_EQ(vorna::test::Run(ProgramPath("vornaload"), args).exit_code, 2);
    }
}

}  // namespace
}  // namespace vorna::test

// The subprocess helper every test uses to start programs: lines read with a deadline
// however the child cuts them, input and output larger than a pipe holds, environment,
// exit codes and signals, forked functions, and a chatty background program.
#include "tests/support/subprocess.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/test_support.hpp"

namespace vorna::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::optional<std::string>>;

Subprocess Shell(const std::string& script, SpawnOptions options = {}) {
    return Subprocess("/bin/sh", {"-c", script}, options);
}

TEST(SubprocessTest, LinesComeWholeHoweverTheChildWritesThem) {
    struct Case {
        const char* what;
        Channel channel;
        const char* script;
        Lines expected;  // nullopt: the channel ended
    };
    const Case cases[] = {
        {"one line on the report descriptor, as Xvfb -displayfd writes it",
         Channel::kReport,
         "echo 42 >&3",
         {"42", std::nullopt}},
        {"a line in pieces, written apart",
         Channel::kOut,
         "printf 'unix:path='; sleep 0.2; printf '/tmp/bus'; sleep 0.2; echo ',guid=7'",
         {"unix:path=/tmp/bus,guid=7", std::nullopt}},
        {"two lines in one write",
         Channel::kOut,
         "printf 'first\\nsecond\\n'",
         {"first", "second", std::nullopt}},
        {"standard error apart from standard output",
         Channel::kErr,
         "echo out; echo err >&2",
         {"err", std::nullopt}},
        {"a last line without its end is no line", Channel::kOut, "printf 'cut'", {std::nullopt}},
    };
    for (const auto& c : cases) {
        SpawnOptions options;
        options.report_channel = true;
        auto child = Shell(c.script, options);
        Lines got;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            got.push_back(child.ReadLine(c.channel, 10s));
        }
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_EQ(child.Wait(), 0) << c.what;
    }
}

TEST(SubprocessTest, ReadsGiveUpAtTheirDeadline) {
    // A child that says nothing and does not end: each read returns once its wait is over.
    SpawnOptions options;
    options.report_channel = true;
    auto child = Shell("exec sleep 60", options);
    const auto start = Clock::now();
    EXPECT_EQ(child.ReadLine(Channel::kReport, 300ms), std::nullopt);
    EXPECT_EQ(child.ReadSome(Channel::kOut, 300ms), std::string());
    EXPECT_EQ(child.ReadAll(Channel::kOut, 300ms), std::string());
    EXPECT_EQ(child.Wait(300ms), std::nullopt);
    EXPECT_LT(Clock::now() - start, 30s) << "a read waited past its deadline";
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(10s), -1);
}

TEST(SubprocessTest, InputAndOutputLargerThanAPipeHolds) {
    // cat writes back while it is still being fed: a helper that wrote all input before
    // reading would stall once both pipes are full.
    std::string input;
    for (int i = 0; input.size() < (1u << 20); ++i) {
        input += "line " + std::to_string(i) + "\n";
    }
    const auto run = test::Run("/bin/sh", {"-c", "cat; echo done >&2"}, input);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, input);
    EXPECT_EQ(run.err, "done\n");
}

TEST(SubprocessTest, EnvironmentAddsReplacesAndDrops) {
    ScopedEnv inherited("VORNA_TEST_INHERITED", "old");
    ScopedEnv python("PYTHONVORNATEST", "x");
    SpawnOptions options;
    options.env = {"VORNA_TEST_INHERITED=new", "VORNA_TEST_ADDED=1", "PYTHONPATH=/kept"};
    options.drop_env_prefixes = {"PYTHON"};
    auto child = Shell(
        "echo \"$VORNA_TEST_INHERITED $VORNA_TEST_ADDED ${PYTHONVORNATEST-gone} "
        "$PYTHONPATH\"",
        options);
    EXPECT_EQ(child.ReadLine(Channel::kOut, 10s), "new 1 gone /kept");
}

TEST(SubprocessTest, OnlyDescriptorsAskedForReachTheChild) {
    // Both ends of a close-on-exec pipe exist here; the child is given one of them.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    SpawnOptions options;
    options.keep_fds = {fds[1]};
    const std::string script = "echo kept >&" + std::to_string(fds[1]) + " && echo yes; " +
                               "{ true >&" + std::to_string(fds[0]) + "; } 2>/dev/null && " +
                               "echo leaked || echo closed";
    auto child = Shell(script, options);
    EXPECT_EQ(child.ReadLine(Channel::kOut, 10s), "yes");
    EXPECT_EQ(child.ReadLine(Channel::kOut, 10s), "closed");
    EXPECT_EQ(child.Wait(), 0);
    ::close(fds[1]);
    char got[16] = {};
    EXPECT_EQ(::read(fds[0], got, sizeof got), 5);
    EXPECT_STREQ(got, "kept\n");
    ::close(fds[0]);
}

TEST(SubprocessTest, ExitCodesAndSignals) {
    struct Case {
        const char* script;
        int signal;  // 0: none sent
        int code;
    };
    for (const auto& c : {Case{"exit 0", 0, 0}, Case{"exit 7", 0, 7},
                          Case{"echo up; exec sleep 60", SIGKILL, -1}}) {
        auto child = Shell(c.script);
        if (c.signal != 0) {
            ASSERT_EQ(child.ReadLine(Channel::kOut, 10s), "up");
            child.Signal(c.signal);
        }
        EXPECT_EQ(child.Wait(10s), c.code) << c.script;
        EXPECT_EQ(child.Wait(), c.code) << "asked again: " << c.script;
    }
    EXPECT_THROW(Subprocess("/nonexistent/program", {}), std::runtime_error);
}

TEST(SubprocessTest, ForkedFunctionReportsAndExits) {
    auto child = Subprocess::Fork([](int report) {
        const char text[] = "from the child\nsecond line";
        [[maybe_unused]] auto written = ::write(report, text, sizeof text - 1);
        return 5;
    });
    EXPECT_EQ(child.ReadAll(Channel::kReport, 10s), "from the child\nsecond line");
    EXPECT_EQ(child.Wait(), 5);
    auto thrower = Subprocess::Fork([](int) -> int { throw std::runtime_error("boom"); });
    EXPECT_EQ(thrower.Wait(), 100);
}

TEST(ChildProcessTest, WaitsEndWithTheTextOrWithTheProgram) {
    // Far more than a pipe holds before the line waited for: the program is never held
    // up by its output and reaches its last line.
    TempDir dir;
    ChildProcess chatty("/bin/sh",
                        {"-c", "head -c 3000000 /dev/zero | tr '\\0' x; echo; echo finished >&2"},
                        dir / "output.txt");
    EXPECT_TRUE(chatty.WaitForOutput("finished", 20s));
    EXPECT_EQ(chatty.Wait(10s), 0);
    EXPECT_EQ(chatty.Output().size(), 3000000u + 1 + 9);
    // Written in pieces well after the wait began.
    ChildProcess slow("/bin/sh", {"-c", "sleep 0.3; printf 'fin'; sleep 0.3; echo 'ished'"},
                      dir / "slow.txt");
    EXPECT_TRUE(slow.WaitForOutput("finished", 20s)) << slow.Output();
    // The program ended without the text: the wait ends with it, not at its limit.
    const auto start = Clock::now();
    ChildProcess quiet("/bin/sh", {"-c", "echo nothing here"}, dir / "quiet.txt");
    EXPECT_FALSE(quiet.WaitForOutput("finished", 20s));
    EXPECT_LT(Clock::now() - start, 15s);
    EXPECT_EQ(quiet.Output(), "nothing here\n");
}

}  // namespace
}  // namespace vorna::test

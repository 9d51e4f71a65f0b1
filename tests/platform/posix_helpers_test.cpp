// The POSIX helpers under every fork, write and file replacement of the platform
// library: failures a caller must learn of (a program that cannot run, a write that
// stops early, a disk that fills) and the ones that must not damage what was there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/atomic_file.hpp"
#include "platform/linux/child_start.hpp"
#include "platform/linux/posix_fd.hpp"
#include "platform/process.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/test_support.hpp"

extern char** environ;

namespace vorna::platform {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;
namespace fs = std::filesystem;

constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(StartChildTest, TheParentLearnsWhyTheProgramDidNotRun) {
    TempDir dir;
    WriteFile(dir / "not-executable", "#!/bin/sh\n");
    struct Case {
        const char* name;
        std::string program;
        int expected_error;  // 0: the program runs
    };
    const Case cases[] = {
        {"missing program", (dir / "no-such-program").string(), ENOENT},
        {"not executable", (dir / "not-executable").string(), EACCES},
        {"a folder", dir.Path().string(), EACCES},
        {"runs", "/bin/sh", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words{c.program, "-c", "exit 3"};
        const auto argv = posix::WordPointers(words);
        const auto start = posix::StartChild([&](const posix::ChildReporter& child) {
            child.Exec(7, c.program.c_str(), argv.data(), environ);
        });
        ASSERT_GT(start.pid, 0) << start.error;
        const int status = posix::WaitForExit(start.pid);
        ASSERT_TRUE(WIFEXITED(status));
        if (c.expected_error == 0) {
            EXPECT_FALSE(start.report);
            EXPECT_EQ(WEXITSTATUS(status), 3);  // the program's own code, not one of ours
        } else {
            ASSERT_TRUE(start.report);
            EXPECT_EQ(start.report->step, 7);
            EXPECT_EQ(start.report->error, c.expected_error);
        }
    }
}

TEST(StartChildTest, AStepBeforeTheProgramReportsItselfAndItsError) {
    const auto start = posix::StartChild([](const posix::ChildReporter& child) {
        if (::chdir("/no/such/folder") != 0) {
            child.Fail(2);
        }
        child.Finish({}, 0);
    });
    ASSERT_GT(start.pid, 0);
    posix::WaitForExit(start.pid);
    ASSERT_TRUE(start.report);
    EXPECT_EQ(start.report->step, 2);
    EXPECT_EQ(start.report->error, ENOENT);
}

TEST(StartDetachedTest, AProgramThatCannotRunIsAnErrorNotASilentSuccess) {
    TempDir dir;
    const auto missing = StartDetached(dir / "no-such-program", {});
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, "No such file or directory");

    // The detached program runs on after the call: it leaves a mark.
    const fs::path mark = dir / "mark";
    const auto started =
        StartDetached("/bin/sh", {"-c", "echo ran > " + mark.string() + ".part && mv " +
                                            mark.string() + ".part " + mark.string()});
    EXPECT_FALSE(started) << *started;
    EXPECT_TRUE(test::Eventually([&] { return fs::exists(mark); }));
    EXPECT_EQ(ReadFile(mark), "ran\n");
}

TEST(FindProgramTest, SearchesThePathLikeTheShell) {
    EXPECT_EQ(posix::FindProgram("/x/y"), "/x/y");
    const std::string found = posix::FindProgram("sh");
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(::access(found.c_str(), X_OK), 0);
    EXPECT_TRUE(posix::FindProgram("no-such-program-vorna").empty());
}

void Ignore(int) {}

// A pipe holds 4 KiB here and the reader takes small pieces while signals interrupt the
// writer: write() returns short counts and EINTR, and every byte must still arrive once,
// in order.
TEST(WriteAllTest, ShortWritesAndSignalsLoseNothing) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    posix::UniqueFd read_end(ends[0]);
    posix::UniqueFd write_end(ends[1]);
    ASSERT_GT(::fcntl(write_end.Get(), F_SETPIPE_SZ, 4096), 0);

    struct sigaction action {};
    action.sa_handler = Ignore;  // no SA_RESTART: blocked writes come back early
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    std::string data(256 * 1024, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(i * 7 + i / 251);
    }
    std::atomic<bool> done{false};
    int result = -1;
    std::thread writer([&] {
        result = posix::WriteAll(write_end.Get(), data.data(), data.size());
        write_end.Reset();
        done = true;
    });
    std::string got;
    char piece[1000];
    for (;;) {
        ::pthread_kill(writer.native_handle(), SIGUSR1);
        const ssize_t n = ::read(read_end.Get(), piece, sizeof piece);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got.append(piece, static_cast<std::size_t>(n));
        if (done) {
            break;
        }
    }
    writer.join();
    for (ssize_t n; (n = ::read(read_end.Get(), piece, sizeof piece)) > 0;) {
        got.append(piece, static_cast<std::size_t>(n));
    }
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(got == data) << got.size() << " of " << data.size() << " bytes";
}

TEST(ReplaceFileTest, ReplacesWholeWithTheExactModeAndNoLeftovers) {
    TempDir dir;
    const fs::path path = dir / "key.pem";
    WriteFile(path, "old key");
    const mode_t old_mask = ::umask(077);
    EXPECT_FALSE(
        ReplaceFile(path, "new key", kOwnerOnly | fs::perms::group_read | fs::perms::others_read));
    ::umask(old_mask);
    EXPECT_EQ(ReadFile(path), "new key");
    EXPECT_EQ(fs::status(path).permissions(),
              kOwnerOnly | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"key.pem"});

    EXPECT_FALSE(ReplaceFile(dir / "fresh", "", kOwnerOnly));
    EXPECT_EQ(ReadFile(dir / "fresh"), "");
}

TEST(ReplaceFileTest, ALinkInItsPlaceIsReplacedNotFollowed) {
    TempDir dir;
    WriteFile(dir / "elsewhere", "not yours");
    fs::create_symlink(dir / "elsewhere", dir / "settings");
    EXPECT_FALSE(ReplaceFile(dir / "settings", "mine", kOwnerOnly));
    EXPECT_FALSE(fs::is_symlink(dir / "settings"));
    EXPECT_EQ(ReadFile(dir / "settings"), "mine");
    EXPECT_EQ(ReadFile(dir / "elsewhere"), "not yours");
}

// A full disk, played by a file size limit in a child: the write fails part way, and the
// old file must survive whole, with no half-written temporary file beside it.
TEST(ReplaceFileTest, AFailedWriteLeavesTheOldFileIntact) {
    TempDir dir;
    const fs::path path = dir / "tickets";
    WriteFile(path, "the old keys");
    const std::string large(64 * 1024, 'n');
    const auto start = posix::StartChild([&](const posix::ChildReporter& child) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::error_code error = ReplaceFile(path, large, kOwnerOnly);
        child.Finish({0, error.value()}, 0);
    });
    ASSERT_GT(start.pid, 0);
    posix::WaitForExit(start.pid);
    ASSERT_TRUE(start.report);
    EXPECT_EQ(start.report->error, EFBIG);
    EXPECT_EQ(ReadFile(path), "the old keys");
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"tickets"});

    // A folder that does not exist: nothing is made, and the caller is told.
    EXPECT_EQ(ReplaceFile(dir / "missing" / "file", "x", kOwnerOnly),
              std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace vorna::platform

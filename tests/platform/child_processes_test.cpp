// ChildProcesses: a process tracked twice costs one descriptor, and none is left once it
// has ended and been reaped.
#include "platform/child_processes.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace vorna::platform {
namespace {

using namespace std::chrono_literals;

std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

[[noreturn]] void WaitForTheEnd() {
    for (;;) {
        ::pause();
    }
}

// A child of this process that waits to be ended.
int StartChild() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        WaitForTheEnd();
    }
    return pid;
}

// A process this one did not start: the child of a child that has gone.
int StartForeign() {
    int ends[2];
    if (::pipe(ends) != 0) {
        return -1;
    }
    const pid_t middle = ::fork();
    if (middle == 0) {
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            WaitForTheEnd();
        }
        [[maybe_unused]] auto written = ::write(ends[1], &grandchild, sizeof grandchild);
        ::_exit(0);
    }
    ::close(ends[1]);
    pid_t grandchild = -1;
    if (::read(ends[0], &grandchild, sizeof grandchild) != sizeof grandchild) {
        grandchild = -1;
    }
    ::close(ends[0]);
    ::waitpid(middle, nullptr, 0);
    return grandchild;
}

TEST(ChildProcessesTest, AProcessTrackedTwiceLeavesNoDescriptorBehind) {
    struct Case {
        const char* name;
        int (*start)();
        bool foreign;
    };
    const Case cases[] = {{"own child", StartChild, false}, {"foreign", StartForeign, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Started before the reaper thread exists: the fork copies no running thread.
        const int pid = c.start();
        ASSERT_GT(pid, 0);
        ChildProcesses children;
        const std::size_t before = OpenDescriptors();
        for (int round = 0; round < 2; ++round) {
            if (c.foreign) {
                ASSERT_TRUE(children.AdoptForeign(pid));
            } else {
                children.Adopt(pid);
            }
        }
        EXPECT_EQ(children.Count(), 1u);
        EXPECT_EQ(OpenDescriptors(), before + 1);
        EXPECT_EQ(children.TerminateAll(5s), 1u);
        ASSERT_TRUE(children.WaitUntilNone(20s));
        EXPECT_EQ(OpenDescriptors(), before);
    }
}

}  // namespace
}  // namespace vorna::platform

// Starting a child process whose failures are never silent (internal to the platform
// library): the child reports the failed step and its errno through a close-on-exec
// pipe, so the parent learns "exec: No such file or directory" instead of an exit code
// 127 it cannot tell from the program's own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorna::platform::posix {

// What the child reports: the step it was at (the caller's numbering) and errno.
struct ChildReport {
    int step = 0;
    int error = 0;
};

// The child's end of the report pipe. Async-signal-safe calls only: the parent may
// have threads.
class ChildReporter {
  public:
    explicit ChildReporter(int fd) : fd_(fd) {}
    int Descriptor() const { return fd_; }
    // Reports `step` with errno as it is now and exits with 127.
    [[noreturn]] void Fail(int step) const;
    // Reports and exits with `exit_code`.
    [[noreturn]] void Finish(ChildReport report, int exit_code) const;
    // Runs the program; when that fails, reports `step` and exits with 127.
    [[noreturn]] void Exec(int step, const char* program, char* const* argv,
                           char* const* envp) const;

  private:
    int fd_;
};

struct ChildStart {
    int pid = -1;                       // the child, once forked
    std::optional<ChildReport> report;  // what it reported; none: it ran its program
    std::string error;                  // why no child could be made ("fork: ...")
};

// Forks a child that runs `child` (which execs, or ends through the reporter) and
// returns once the child's report pipe has closed: the program runs, or the report says
// why not. The child is not waited for: see WaitForExit.
ChildStart StartChild(const std::function<void(const ChildReporter&)>& child);

// Waits for a child to end: its wait status, or -1 when it cannot be waited for.
int WaitForExit(int pid);

// "NAME" as execvp would find it in PATH, resolved before a fork (the child must not
// allocate); a name with a slash stays as it is. Empty when none is found.
std::string FindProgram(const std::string& name);

// Pointers to the words for argv/envp, ending with null; valid while `words` lives.
std::vector<char*> WordPointers(std::vector<std::string>& words);

}  // namespace vorna::platform::posix

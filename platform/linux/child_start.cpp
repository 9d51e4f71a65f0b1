/*
 * Carries out the fork-and-report scheme: StartChild forks, runs the caller's function in the
 * child with a ChildReporter on the pipe's write end, and the parent reads one ChildReport, which
 * arrives only when the child wrote it before exiting. WaitForExit reaps that child afterwards,
 * and FindProgram and WordPointers prepare the program path and argv before the fork.
 */
#include "platform/linux/child_start.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/environment.hpp"
#include "platform/linux/posix_fd.hpp"

namespace vorna::platform::posix {

void ChildReporter::Fail(int step) const {
    Finish({step, errno}, 127);
}

void ChildReporter::Finish(ChildReport report, int exit_code) const {
    // The report goes out before _exit, which skips the atexit handlers and stdio buffers copied
    // from the parent.
    [[maybe_unused]] const int ignored = WriteAll(fd_, &report, sizeof report);
    ::_exit(exit_code);
}

void ChildReporter::Exec(int step, const char* program, char* const* argv,
                         char* const* envp) const {
    ::execve(program, argv, envp);
    // execve only returns on failure, with errno still set by it.
    Fail(step);
}

ChildStart StartChild(const std::function<void(const ChildReporter&)>& child) {
    ChildStart start;
    Pipe report;
    if (const int error = MakePipe(report); error != 0) {
        start.error = std::string("pipe: ") + std::strerror(error);
        return start;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        start.error = std::string("fork: ") + std::strerror(errno);
        return start;
    }
    if (pid == 0) {
        ::close(report.read.Release());
        const ChildReporter reporter(report.write.Get());
        child(reporter);
        // A child function that returns has nothing to report: it ends here.
        ::_exit(0);
    }
    start.pid = pid;
    // The parent's copy of the write end must close, or the read below would never see end of
    // file.
    report.write.Reset();
    ChildReport got;
    // A whole report means the child reported. End of file with no report, after a successful exec
    // or a child that returned, leaves report empty.
    if (ReadFull(report.read.Get(), &got, sizeof got) == static_cast<ssize_t>(sizeof got)) {
        start.report = got;
    }
    return start;
}

int WaitForExit(int pid) {
    int status = 0;
    // Retried on EINTR; any other error, such as ECHILD, gives -1.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

std::string FindProgram(const std::string& name) {
    // As with execvp, an empty PATH entry stands for the current folder: PATH ":/bin" tries
    // "./name" and then "/bin/name". A match must be a regular file this process may execute.
    if (name.empty() || name.find('/') != std::string::npos) {
        return name;
    }
    const std::string path = GetEnv("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    std::string_view rest = path;
    while (true) {
        const auto colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        const std::string candidate =
            (folder.empty() ? std::string(".") : std::string(folder)) + "/" + name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) {
            return {};
        }
        rest.remove_prefix(colon + 1);
    }
}

// The pointers point into the strings' own buffers, so `words` must not grow or be freed while
// they are used.
std::vector<char*> WordPointers(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
    for (auto& word : words) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace vorna::platform::posix

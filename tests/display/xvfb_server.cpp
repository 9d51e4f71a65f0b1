/*
 * Starts an Xvfb server with one screen per given geometry and learns its display number through
 * -displayfd. Xvfb writes the number and a newline into a pipe, which the constructor reads under
 * a 20-second deadline. If the number never arrives, display_ stays empty; a failed spawn also
 * sets pid_ to -1. The destructor sends SIGTERM and reaps the server when pid_ is positive.
 */
#include "tests/display/xvfb_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>

extern char** environ;

namespace vorna::test {

XvfbServer::XvfbServer(const std::vector<std::string>& screens) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    // The write end must survive the exec: Xvfb writes its display number into it.
    const int write_fd = ::fcntl(fds[1], F_DUPFD, 3);
    ::close(fds[1]);
    std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(write_fd),
                                     "-nolisten", "tcp",        "-noreset"};
    // Screen i takes the i-th string, e.g. {"1024x768x24"} adds "-screen 0 1024x768x24".
    for (std::size_t i = 0; i < screens.size(); ++i) {
        args.insert(args.end(), {"-screen", std::to_string(i), screens[i]});
    }
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(write_fd);
    if (rc != 0) {
        pid_ = -1;
        ::close(fds[0]);
        return;
    }
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls in 200 ms slices, building the number one character at a time. A newline turns "99"
    // into ":99"; end of stream or a read error stops with no display.
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) {
            continue;
        }
        char c = 0;
        if (::read(fds[0], &c, 1) != 1) {
            break;
        }
        if (c == '\n') {
            display_ = ":" + number;
            break;
        }
        number += c;
    }
    ::close(fds[0]);
    if (display_.empty()) {
        std::cerr << "Xvfb did not report a display\n";
    }
}

XvfbServer::~XvfbServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

}  // namespace vorna::test

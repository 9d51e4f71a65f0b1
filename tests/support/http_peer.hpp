// A real HTTP server for tests: Python's http.server serving a folder on a loopback port
// of its own, with its request log kept so tests can see whether it was asked at all.
#pragma once

#include "tests/server/delivery_peers.hpp"
#include "tests/support/test_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorna::test {

class HttpPeer {
  public:
    HttpPeer() : port_(delivery::UnusedLoopbackPort()) {
        std::vector<std::string> args = {
            "/usr/bin/python3", "-m",        "http.server", std::to_string(port_),
            "--bind",           "127.0.0.1", "--directory", (folder_ / "www").string()};
        std::filesystem::create_directories(folder_ / "www");
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const std::string log = (folder_ / "requests.log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            throw std::runtime_error("cannot start python3 -m http.server");
        }
        if (!Eventually([&] { return delivery::Accepts(port_); })) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            throw std::runtime_error("http.server did not start listening");
        }
    }

    ~HttpPeer() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    // Puts a file at `path` (below the served folder).
    void Serve(const std::string& path, const std::string& content) {
        const auto file = folder_ / "www" / path.substr(path.find_first_not_of('/'));
        std::filesystem::create_directories(file.parent_path());
        WriteFile(file, content);
    }

    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Requests answered so far (each is one log line naming its method).
    std::size_t Requests() const {
        const auto log = folder_ / "requests.log";
        if (!std::filesystem::exists(log)) {
            return 0;
        }
        const std::string text = ReadFile(log);
        std::size_t count = 0;
        for (std::size_t at = text.find("\"GET "); at != std::string::npos;
             at = text.find("\"GET ", at + 1)) {
            ++count;
        }
        return count;
    }

  private:
    TempDir folder_;
    std::uint16_t port_;
    pid_t pid_ = -1;
};

}  // namespace vorna::test

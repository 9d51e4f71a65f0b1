// A real HTTP server for tests: Python's http.server serving a folder on a loopback port
// it picks itself and reports, with its request log kept so tests can see whether it
// was asked at all.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/subprocess.hpp"
#include "tests/support/test_support.hpp"

namespace vorna::test {

class HttpPeer {
  public:
    HttpPeer() {
        std::filesystem::create_directories(folder_ / "www");
        SpawnOptions options;
        options.err = Stream::kFile;
        options.err_file = folder_ / "requests.log";
        // Unbuffered, so that the line naming the port comes as soon as it listens.
        process_ = std::make_unique<Subprocess>(
            "/usr/bin/python3",
            std::vector<std::string>{"-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                                     "--directory", (folder_ / "www").string()},
            options);
        const auto line = process_->ReadLine(Channel::kOut, std::chrono::seconds(20));
        std::smatch match;
        if (!line || !std::regex_search(*line, match, std::regex(" port ([0-9]+) "))) {
            throw std::runtime_error("http.server did not start listening");
        }
        port_ = static_cast<std::uint16_t>(std::stoi(match[1]));
    }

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
    std::unique_ptr<Subprocess> process_;
    std::uint16_t port_ = 0;
};

}  // namespace vorna::test

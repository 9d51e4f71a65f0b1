// The real vornaserver in its foreground mode on a temporary store, for system tests:
// seeds the settings, starts it, and reads the port it bound from its output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"

namespace vorna::test {

struct ForegroundServerOptions {
    // Server settings written before the start; port 0 lets the kernel choose.
    std::map<std::string, std::string> settings{
        {"Server Port", "0"}, {"SenderUsername", "admin"}, {"SenderPassword", "secret"}};
    std::vector<std::string> args{"-beep"};
    // Further "NAME=value" entries of the server's environment (preloaded wrappers).
    std::vector<std::string> env{};
};

class ForegroundServer {
  public:
    // Store, event log and output live in `folder`. Throws when the server does not
    // come up within ten seconds.
    explicit ForegroundServer(const std::filesystem::path& folder,
                              const ForegroundServerOptions& options = {});

    std::uint16_t Port() const { return port_; }
    ChildProcess& Process() { return *process_; }
    std::filesystem::path StorePath() const { return folder_ / "store.db"; }
    std::filesystem::path EventLogPath() const { return folder_ / "events.log"; }
    // The environment the server runs with (store and event log).
    std::vector<std::string> Environment() const;

  private:
    std::filesystem::path folder_;
    std::unique_ptr<ChildProcess> process_;
    std::uint16_t port_ = 0;
};

// Writes server settings into the store at path (creating it).
void WriteServerSettings(const std::filesystem::path& store,
                         const std::map<std::string, std::string>& settings);

}  // namespace vorna::test

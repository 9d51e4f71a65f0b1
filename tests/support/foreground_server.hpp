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
    // Server settings written before the start; port 0 lets the kernel choose. The real
    // programs speak TLS; plaintext stays allowed for the hand-written peers of tests about
    // other things (the TLS tests turn it off).
    std::map<std::string, std::string> settings{{"Server Port", "0"},
                                                {"SenderUsername", "admin"},
                                                {"SenderPassword", "secret"},
                                                {"AllowPlaintext", "1"}};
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
    // The server's key fingerprint, as "vornaserver -fingerprint" prints it.
    std::string Fingerprint() const;
    // The environment the server runs with (store and event log); clients started with
    // it record first-use keys in the folder, not in the user's home.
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

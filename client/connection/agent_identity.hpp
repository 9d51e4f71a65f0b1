// The agent's side of TLS: its own key (made at install, presented to the server, which
// binds the agent's GUID to it) and the machine's record of the server's key.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include "client/connection/client_settings.hpp"
#include "protocol/server_trust.hpp"
#include "protocol/tls_identity.hpp"

namespace vorna::client {

// agent.key (mode 0600) and agent.crt in the folder of the machine store.
struct AgentIdentityFiles {
    std::filesystem::path key;
    std::filesystem::path certificate;
};
AgentIdentityFiles AgentIdentityFilesBeside(const std::filesystem::path& store_path);

// Reads the agent's key, or makes one (also when `renew`: a new GUID gets a new key).
// nullopt, traced, when neither works; the agent then connects without presenting one.
std::optional<KeyAndCertificate> LoadOrCreateAgentIdentity(const AgentIdentityFiles& files,
                                                           const std::string& guid, bool renew,
                                                           std::ostream& trace);

// Trust on first use for the whole machine: the first key is stored as
// "ServerFingerprint" in the Client key and published for the consoles, so afterwards
// it is the pin.
class MachineKnownServer : public KnownServers {
  public:
    explicit MachineKnownServer(ClientSettings settings) : settings_(std::move(settings)) {}
    std::optional<std::string> Find(const std::string& host, int port) const override;
    bool Remember(const std::string& host, int port, const std::string& fingerprint) override;

  private:
    ClientSettings settings_;
};

// The trust settings a client's settings give.
ServerTrustSettings TrustSettingsOf(const ClientSettings& settings);

}  // namespace vorna::client

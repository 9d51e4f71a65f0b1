/*
 * Keeps the agent's TLS key pair in two files beside the machine store. It reads the pair when it
 * can and otherwise makes a self-signed one. It also records the server's key for the whole
 * machine on first use. The remembered fingerprint lives in the in-memory settings for this run
 * and is also written to the Client key and published.
 */
#include "client/connection/agent_identity.hpp"

#include <ostream>

#include "client/connection/published_settings.hpp"
#include "platform/registry.hpp"

namespace vorna::client {

namespace {

constexpr int kAgentCertificateDays = 3650;

}  // namespace

AgentIdentityFiles AgentIdentityFilesBeside(const std::filesystem::path& store_path) {
    const auto folder = store_path.parent_path();
    return {folder / "agent.key", folder / "agent.crt"};
}

std::optional<KeyAndCertificate> LoadOrCreateAgentIdentity(const AgentIdentityFiles& files,
                                                           const std::string& guid, bool renew,
                                                           std::ostream& trace) {
    std::error_code ec;
    // An error from exists() counts as no key file, so a new key is made.
    if (!renew && std::filesystem::exists(files.key, ec)) {
        std::string error;
        if (auto read = ReadIdentityFiles(files.key, files.certificate, error)) {
            return read;
        }
        trace << "The agent's key cannot be read (" << error << "); making a new one.\n";
    }
    auto made = MakeSelfSignedIdentity(guid.empty() ? "vorna-agent" : "vorna-agent-" + guid,
                                       kAgentCertificateDays);
    if (!made) {
        trace << "No key could be made for this agent.\n";
        return std::nullopt;
    }
    // A key that cannot be written is still returned and used for this run.
    if (auto error = WriteIdentityFiles(*made, files.key, files.certificate)) {
        trace << "The agent's key cannot be stored: " << *error << "\n";
    }
    return made;
}

// Host and port are ignored: one server key stands for the whole machine.
std::optional<std::string> MachineKnownServer::Find(const std::string&, int) const {
    // Recorded during this run (at the next start it is read as the pin).
    if (settings_.server_fingerprint.empty()) {
        return std::nullopt;
    }
    return settings_.server_fingerprint;
}

bool MachineKnownServer::Remember(const std::string&, int, const std::string& fingerprint) {
    // Kept for the rest of this run even when the store cannot take it.
    settings_.server_fingerprint = fingerprint;
    try {
        auto store = platform::RegistryStore::OpenDefault();
        auto key = store->OpenKey(platform::kClientKey);
        // If the store cannot be opened or written, this returns false and nothing is published,
        // but the fingerprint already set above still answers Find.
        if (!key || !key->Write(kServerFingerprintValueName, fingerprint)) {
            return false;
        }
    } catch (const platform::RegistryError&) {
        return false;
    }
    PublishClientSettings(settings_);
    return true;
}

ServerTrustSettings TrustSettingsOf(const ClientSettings& settings) {
    return {settings.server_fingerprint, settings.server_ca_file};
}

}  // namespace vorna::client

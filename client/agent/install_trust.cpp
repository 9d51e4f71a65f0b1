/*
 * Checks the trust options of an install command line and records them in the Client key of the
 * machine store, then reads or makes the agent's own key beside that store. All three values are
 * checked before the key is created, and only then is anything written; a new identity also clears
 * a pin or CA file that is not given again.
 */
#include "client/agent/install_trust.hpp"

#include <optional>
#include <ostream>

#include "client/connection/agent_identity.hpp"
#include "client/connection/client_settings.hpp"
#include "common/ascii_case.hpp"
#include "protocol/key_fingerprint.hpp"

namespace vorna::client {

namespace {

// The value after `option` (the last occurrence wins); nullopt when the option is absent.
std::optional<std::string> ValueOf(const std::vector<std::string>& args, std::string_view option) {
    // Case is ignored in the match, and an option that is the last argument yields an empty
    // string, not nullopt. For example, {"-enrol"} gives "", which is rejected below, and
    // {"-cafile","a","-CAFILE","b"} gives "b".
    std::optional<std::string> value;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (EqualsIgnoreCase(args[i], option)) {
            value = i + 1 < args.size() ? args[i + 1] : std::string();
        }
    }
    return value;
}

}  // namespace

bool StoreInstallTrust(const std::vector<std::string>& args, platform::RegistryStore& store,
                       bool new_identity, std::ostream& out, std::ostream& err) {
    const auto pin = ValueOf(args, "-fingerprint");
    std::optional<std::string> normal_pin;
    if (pin) {
        normal_pin = NormalizeFingerprint(*pin);
        if (!normal_pin) {
            err << "vorna: -fingerprint wants the server's key as vornaserver -fingerprint "
                   "prints it (SHA256: and 64 hex digits).\n";
            return false;
        }
    }
    const auto ca_file = ValueOf(args, "-cafile");
    std::error_code ec;
    if (ca_file && !std::filesystem::is_regular_file(*ca_file, ec)) {
        err << "vorna: -cafile " << *ca_file << " is not a readable file.\n";
        return false;
    }
    const auto token = ValueOf(args, "-enrol");
    if (token && token->empty()) {
        err << "vorna: -enrol wants the token vornaserver -enroltoken printed.\n";
        return false;
    }
    auto key = store.CreateKey(platform::kClientKey);
    if (!key) {
        err << "vorna: the client settings cannot be written.\n";
        return false;
    }
    // A new installation forgets the old server's key unless it is given again.
    if (normal_pin || new_identity) {
        key->Write(kServerFingerprintValueName, normal_pin.value_or(std::string()));
    }
    // With a new identity and no -cafile, the stored CA file is overwritten with an empty string.
    // A token is only written when one is given, so an earlier token stays.
    if (ca_file || new_identity) {
        key->Write(kServerCaFileValueName, ca_file.value_or(std::string()));
    }
    if (token) {
        key->Write(kEnrolTokenValueName, *token);
    }
    // The empty GUID names the certificate plain "vorna-agent". The result is dropped, so a key
    // that cannot be made or stored only shows as a trace on `out`, and the install still
    // succeeds.
    LoadOrCreateAgentIdentity(AgentIdentityFilesBeside(store.Path()), "", new_identity, out);
    if (normal_pin) {
        out << "The server's key is pinned: " << *normal_pin << "\n";
    }
    return true;
}

}  // namespace vorna::client

// Which agent may speak for which GUID. An agent presents its own key over TLS; the
// first accepted registration binds the GUID to that key, and from then on a
// registration for that GUID from any other key (or none) is refused, so nobody takes
// over a client's record, zone alerts or acknowledgements by copying its GUID.
//
// How a new GUID is accepted is the "EnrolmentPolicy" setting: "open" (any agent, the
// old behaviour; agents without a key stay unbound), "token" (a one-time token from
// "vornaserver -enroltoken", given at install), "approval" (a manager approves the
// pending agent: "vornaserver -approve GUID").
#pragma once

#include "platform/registry.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorna::server::secure {

enum class EnrolmentPolicy { kOpen, kToken, kApproval };

// "open", "token" or "approval", any case; nullopt for anything else.
std::optional<EnrolmentPolicy> ParseEnrolmentPolicy(std::string_view text);

inline constexpr std::string_view kKeyFingerprintValue = "KeyFingerprint";
inline constexpr std::string_view kPendingClientsKey =
    "Software\\Tarvel Software\\VORNA\\Server\\PendingClients";
inline constexpr std::string_view kEnrolTokensKey =
    "Software\\Tarvel Software\\VORNA\\Server\\EnrolTokens";

struct Admission {
    enum class Outcome { kAdmitted, kBound, kPending, kRefused };
    Outcome outcome = Outcome::kRefused;
    std::string why;  // for the trace and the audit record
    bool Admitted() const { return outcome == Outcome::kAdmitted || outcome == Outcome::kBound; }
};

struct Registrant {
    std::string guid;
    std::string fingerprint;  // of the key presented over TLS; empty when none
    std::string token;        // from the registration; empty when none
    std::string computer_name;
    std::string address;
};

class EnrolmentGate {
  public:
    EnrolmentGate(platform::RegistryStore& store, EnrolmentPolicy policy);

    // Reads the bindings of the stored client records.
    void Load();
    // Decides one registration. A binding it makes is kept in memory at once; the
    // caller stores it with the client's record (see Binding).
    Admission Admit(const Registrant& registrant);
    // The key a GUID is bound to; empty when none.
    std::string Binding(const std::string& guid) const;
    EnrolmentPolicy Policy() const { return policy_; }

  private:
    // A binding another process made (an approval) since the start.
    std::string StoredBinding(const std::string& guid) const;
    void RecordPending(const Registrant& registrant);

    platform::RegistryStore& store_;
    EnrolmentPolicy policy_;
    std::unordered_map<std::string, std::string> bindings_;
};

// A new one-time token (32 hex digits); only its hash is stored. nullopt when the store
// cannot take it.
std::optional<std::string> CreateEnrolToken(platform::RegistryStore& store);
// True once per token: the token is gone afterwards.
bool ConsumeEnrolToken(platform::RegistryStore& store, std::string_view token);

// Binds a pending agent's GUID to the key it presented; the reason when it cannot.
std::optional<std::string> ApprovePendingClient(platform::RegistryStore& store,
                                                const std::string& guid);
struct PendingClient {
    std::string guid;
    std::string fingerprint;
    std::string computer_name;
    std::string address;
};
std::vector<PendingClient> ListPendingClients(platform::RegistryStore& store);

}  // namespace vorna::server::secure

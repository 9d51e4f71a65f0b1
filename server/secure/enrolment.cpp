/*
 * Decides whether an agent's registration is served by binding each client GUID to the fingerprint
 * of its agent key. EnrolmentGate keeps the bindings in memory, filled by Load from the clients'
 * records in the settings store. Admit checks that map first; for an unbound GUID it applies the
 * policy. Open binds any presented key, token binds only after a one-use token is consumed, and
 * approval records the agent as pending until ApprovePendingClient writes its fingerprint to the
 * client record. Tokens come from random bytes and are stored only as SHA-256 hashes.
 */
#include "server/secure/enrolment.hpp"

#include "common/ascii_case.hpp"
#include "protocol/key_fingerprint.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cctype>

namespace vorna::server::secure {

namespace {

constexpr std::string_view kClientsKey = "Software\\Tarvel Software\\VORNA\\Server\\Clients";

// Each byte becomes two lowercase digits, high half first: byte 0x3a gives "3a", so 16 bytes give
// 32 characters.
std::string Hex(const unsigned char* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0f];
    }
    return text;
}

// Tokens are kept as hashes: the store's readers never learn one that still works.
std::string TokenHash(std::string_view token) {
    // SHA-256 yields 32 bytes, hence 64 hex characters. A failed digest gives an empty string,
    // which ConsumeEnrolToken treats as no match.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(token.data(), token.size(), digest.data(), &length, EVP_sha256(), nullptr) !=
        1) {
        return {};
    }
    return Hex(digest.data(), length);
}

// Accepts 1 to 64 letters, digits and hyphens, so a GUID can be appended to a key path without
// reaching another key.
bool IsGuidText(std::string_view guid) {
    if (guid.empty() || guid.size() > 64) {
        return false;
    }
    for (const char c : guid) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') {
            return false;  // no key path separators or other surprises
        }
    }
    return true;
}

}  // namespace

// Whitespace anywhere is dropped and case is folded, so " To Ken " reads as token. An empty or
// blank text means open, and an unknown one gives nullopt.
std::optional<EnrolmentPolicy> ParseEnrolmentPolicy(std::string_view text) {
    std::string lower;
    for (const char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            lower += ToLowerAscii(c);
        }
    }
    if (lower.empty() || lower == "open") {
        return EnrolmentPolicy::kOpen;
    }
    if (lower == "token") {
        return EnrolmentPolicy::kToken;
    }
    if (lower == "approval") {
        return EnrolmentPolicy::kApproval;
    }
    return std::nullopt;
}

EnrolmentGate::EnrolmentGate(platform::RegistryStore& store, EnrolmentPolicy policy)
    : store_(store), policy_(policy) {}

// Only clients with a non-empty fingerprint are bound. A missing clients key leaves the map
// untouched, and existing entries are not removed here.
void EnrolmentGate::Load() {
    const auto clients = store_.OpenKey(kClientsKey, platform::RegistryAccess::Read);
    if (!clients) {
        return;
    }
    for (const std::string& guid : clients->SubkeyNames()) {
        const auto client = clients->OpenSubkey(guid, platform::RegistryAccess::Read);
        if (!client) {
            continue;
        }
        if (auto bound = client->Read(kKeyFingerprintValue); bound && !bound->empty()) {
            bindings_[guid] = *bound;
        }
    }
}

std::string EnrolmentGate::Binding(const std::string& guid) const {
    const auto found = bindings_.find(guid);
    return found == bindings_.end() ? std::string() : found->second;
}

// Reads the store rather than the map, so a binding another process wrote since Load is seen.
std::string EnrolmentGate::StoredBinding(const std::string& guid) const {
    if (!IsGuidText(guid)) {
        return {};
    }
    const auto client =
        store_.OpenKey(std::string(kClientsKey) + "\\" + guid, platform::RegistryAccess::Read);
    if (!client) {
        return {};
    }
    return client->Read(kKeyFingerprintValue).value_or(std::string());
}

void EnrolmentGate::RecordPending(const Registrant& registrant) {
    if (!IsGuidText(registrant.guid)) {
        return;
    }
    const auto pending = store_.CreateKey(std::string(kPendingClientsKey) + "\\" + registrant.guid);
    if (!pending) {
        return;
    }
    // Unchanged entries are not written again: a waiting agent registers every few minutes.
    if (pending->Read(kKeyFingerprintValue).value_or("") != registrant.fingerprint) {
        // Only a changed fingerprint rewrites the entry, so a new computer name or address on its
        // own is not stored.
        pending->Write(kKeyFingerprintValue, registrant.fingerprint);
        pending->Write("ComputerName", registrant.computer_name);
        pending->Write("PeerAddress", registrant.address);
    }
}

// A binding in the map decides first, whatever the policy, and only the exact same fingerprint is
// admitted. An unbound agent without a key is served only under the open policy and is never
// bound.
Admission EnrolmentGate::Admit(const Registrant& registrant) {
    using Outcome = Admission::Outcome;
    if (const auto bound = bindings_.find(registrant.guid); bound != bindings_.end()) {
        if (!registrant.fingerprint.empty() && registrant.fingerprint == bound->second) {
            return {Outcome::kAdmitted, {}};
        }
        return {Outcome::kRefused,
                registrant.fingerprint.empty()
                    ? "the client is enrolled with a key and this registration presents none"
                    : "the client is enrolled with another key"};
    }
    if (registrant.fingerprint.empty()) {
        if (policy_ == EnrolmentPolicy::kOpen) {
            return {Outcome::kAdmitted, {}};  // an old agent: served, never bound
        }
        return {Outcome::kRefused, "no agent key presented; enrolment needs one"};
    }
    switch (policy_) {
        case EnrolmentPolicy::kOpen:
            break;
        case EnrolmentPolicy::kToken:
            // The token is used up only for an unbound GUID that presents a key. The binding set
            // below sends that GUID's later registrations to the first branch instead.
            if (registrant.token.empty() || !ConsumeEnrolToken(store_, registrant.token)) {
                return {Outcome::kRefused, registrant.token.empty()
                                               ? "no enrolment token"
                                               : "the enrolment token is unknown or used"};
            }
            break;
        case EnrolmentPolicy::kApproval: {
            // A manager may have approved it since (another process wrote the binding).
            const std::string approved = StoredBinding(registrant.guid);
            if (approved.empty()) {
                RecordPending(registrant);
                return {Outcome::kPending, "waiting for a manager's approval"};
            }
            // Cached so that later registrations are decided by the map without reading the store.
            bindings_[registrant.guid] = approved;
            if (approved != registrant.fingerprint) {
                return {Outcome::kRefused, "the client is enrolled with another key"};
            }
            return {Outcome::kAdmitted, {}};
        }
    }
    // Open and token reach here. The binding is kept in bindings_ only, and the outcome is kBound
    // rather than kAdmitted.
    bindings_[registrant.guid] = registrant.fingerprint;
    return {Outcome::kBound, {}};
}

std::optional<std::string> CreateEnrolToken(platform::RegistryStore& store) {
    std::array<unsigned char, 16> bytes{};
    // 16 random bytes give a 32-character token. Only its hash is written, as a value name with
    // data "unused"; the token itself is just returned.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        return std::nullopt;
    }
    const std::string token = Hex(bytes.data(), bytes.size());
    const auto key = store.CreateKey(kEnrolTokensKey);
    if (!key || !key->Write(TokenHash(token), "unused")) {
        return std::nullopt;
    }
    return token;
}

bool ConsumeEnrolToken(platform::RegistryStore& store, std::string_view token) {
    // Over-long input is refused before hashing; tokens made by CreateEnrolToken have 32
    // characters.
    if (token.empty() || token.size() > 256) {
        return false;
    }
    const auto key = store.OpenKey(kEnrolTokensKey);
    const std::string hash = TokenHash(token);
    // Checked in order: the hash must exist as a value, and deleting it must succeed, so each
    // token admits once.
    return key && !hash.empty() && key->QuerySize(hash) && key->DeleteValue(hash);
}

// Returns an error text, or nullopt once the pending fingerprint is written to the client record.
// The pending entry is deleted afterwards, and a failed deletion is not reported.
std::optional<std::string> ApprovePendingClient(platform::RegistryStore& store,
                                                const std::string& guid) {
    if (!IsGuidText(guid)) {
        return "not a client GUID: " + guid;
    }
    const auto pending = store.OpenKey(std::string(kPendingClientsKey) + "\\" + guid);
    const auto fingerprint =
        pending ? pending->Read(kKeyFingerprintValue) : std::optional<std::string>();
    if (!fingerprint || fingerprint->empty()) {
        return "no agent with GUID " + guid + " waits for approval";
    }
    const auto client = store.CreateKey(std::string(kClientsKey) + "\\" + guid);
    if (!client || !client->Write(kKeyFingerprintValue, *fingerprint)) {
        return std::string("the client record cannot be written");
    }
    const auto parent = store.OpenKey(kPendingClientsKey);
    if (parent) {
        parent->DeleteSubkey(guid);
    }
    return std::nullopt;
}

std::vector<PendingClient> ListPendingClients(platform::RegistryStore& store) {
    std::vector<PendingClient> list;
    // A missing pending key gives an empty list. An entry that cannot be opened is skipped, and a
    // missing value reads as empty text.
    const auto pending = store.OpenKey(kPendingClientsKey, platform::RegistryAccess::Read);
    if (!pending) {
        return list;
    }
    for (const std::string& guid : pending->SubkeyNames()) {
        const auto entry = pending->OpenSubkey(guid, platform::RegistryAccess::Read);
        if (!entry) {
            continue;
        }
        list.push_back({guid, entry->Read(kKeyFingerprintValue).value_or(""),
                        entry->Read("ComputerName").value_or(""),
                        entry->Read("PeerAddress").value_or("")});
    }
    return list;
}

}  // namespace vorna::server::secure

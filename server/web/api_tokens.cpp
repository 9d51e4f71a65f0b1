/*
 * Issues named API tokens and checks presented ones. A token is the prefix plus 64 hex digits from
 * 32 random bytes, and the registry keeps only its SHA-256 hex under the name, so Create's return
 * is the only copy of the secret. Verify hashes what it is given and compares it with every stored
 * hash. RunTokenCommand exposes creating, revoking and listing on the command line.
 */
#include "server/web/api_tokens.hpp"

#include "common/ascii_case.hpp"
#include "platform/random.hpp"

#include <openssl/evp.h>

#include <array>
#include <ostream>

namespace vorna::server::web {

namespace {

// Two lowercase digits per byte, high nibble first: 0xAF gives "af".
std::string Hex(const unsigned char* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    return out;
}

bool PlainName(std::string_view name) {
    if (name.empty() || name.size() > 64) {
        return false;
    }
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Compares without an early exit, so timing tells nothing about how much matched.
bool SameText(std::string_view a, std::string_view b) {
    // Returning early on length tells nothing about the contents.
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

}  // namespace

std::string Sha256Hex(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    // SHA-256 fills 32 of the EVP_MAX_MD_SIZE bytes and sets size to 32, giving 64 hex digits.
    EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr);
    return Hex(digest.data(), size);
}

std::string RandomHex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    // An empty string signals that no random bytes could be had; Create checks for it.
    if (!platform::FillRandom(reinterpret_cast<unsigned char*>(raw.data()), raw.size())) {
        return {};
    }
    return Hex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

std::optional<std::string> ApiTokens::Create(std::string_view name) {
    if (!PlainName(name)) {
        return std::nullopt;
    }
    const std::string secret = RandomHex(32);
    if (secret.empty()) {
        return std::nullopt;
    }
    auto key = store_.CreateKey(kApiTokensKey);
    const std::string token = std::string(kTokenPrefix) + secret;
    if (!key || !key->Write(name, Sha256Hex(token))) {
        return std::nullopt;
    }
    return token;
}

bool ApiTokens::Revoke(std::string_view name) {
    auto key = store_.OpenKey(kApiTokensKey);
    return key && key->DeleteValue(name);
}

std::vector<std::string> ApiTokens::Names() {
    std::vector<std::string> names;
    if (auto key = store_.OpenKey(kApiTokensKey, platform::RegistryAccess::Read)) {
        for (const auto& value : key->Values()) {
            names.push_back(value.name);
        }
    }
    return names;
}

std::optional<std::string> ApiTokens::Verify(std::string_view token) {
    // Cheap checks come before hashing, so an overlong or unprefixed token costs no digest or
    // store read.
    if (!token.starts_with(kTokenPrefix) || token.size() > 256) {
        return std::nullopt;
    }
    auto key = store_.OpenKey(kApiTokensKey, platform::RegistryAccess::Read);
    if (!key) {
        return std::nullopt;
    }
    const std::string hash = Sha256Hex(token);
    std::optional<std::string> found;
    for (const auto& value : key->Values()) {
        std::string_view stored = value.data;
        // A stored string value may end in its terminating NUL, which would make it one byte
        // longer than the hash.
        if (!stored.empty() && stored.back() == '\0') {
            stored.remove_suffix(1);
        }
        // The loop does not stop at a match, so every stored hash is compared whichever one
        // matches. Should two names share a hash, the last one listed wins.
        if (SameText(stored, hash)) {
            found = value.name;
        }
    }
    return found;
}

bool IsTokenCommand(std::string_view argument) {
    const std::string lower = ToLowerAscii(argument);
    return lower == "-addtoken" || lower == "-revoketoken" || lower == "-listtokens";
}

std::optional<int> RunTokenCommand(const std::vector<std::string>& args,
                                   platform::RegistryStore& store, std::ostream& out,
                                   std::ostream& err) {
    // nullopt tells the caller the arguments are no token command; that includes -listtokens given
    // extra arguments, which falls through to the end.
    if (args.empty()) {
        return std::nullopt;
    }
    ApiTokens tokens(store);
    const std::string command = ToLowerAscii(args.front());
    if (command == "-listtokens" && args.size() == 1) {
        for (const auto& name : tokens.Names()) {
            out << name << "\n";
        }
        return 0;
    }
    // Exit codes: 0 done, 1 the token could not be made or revoked, 2 wrong argument count.
    if ((command == "-addtoken" || command == "-revoketoken") && args.size() != 2) {
        err << "vornaserver: " << command << " takes one token name\n";
        return 2;
    }
    if (command == "-addtoken") {
        auto token = tokens.Create(args[1]);
        if (!token) {
            err << "vornaserver: cannot make a token named \"" << args[1]
                << "\" (names are 1 to 64 letters, digits, '-', '_' or '.')\n";
            return 1;
        }
        // Shown this once: only its hash is kept.
        out << *token << "\n";
        return 0;
    }
    if (command == "-revoketoken") {
        if (!tokens.Revoke(args[1])) {
            err << "vornaserver: no token named \"" << args[1] << "\"\n";
            return 1;
        }
        return 0;
    }
    return std::nullopt;
}

}  // namespace vorna::server::web

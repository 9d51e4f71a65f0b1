// API tokens: made by a server command, shown once, kept only as their SHA-256 hash
// under a name that the audit trail shows for every call made with them.
#pragma once

#include "platform/registry.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::server::web {

inline constexpr std::string_view kApiTokensKey =
    "Software\\Tarvel Software\\VORNA\\Server\\ApiTokens";
// Every token starts with it, so a leaked one is easy to recognise in a scan.
inline constexpr std::string_view kTokenPrefix = "vorna_";

std::string Sha256Hex(std::string_view text);
// Random bytes from the system's source as lowercase hexadecimal; empty when it fails.
std::string RandomHex(std::size_t bytes);

class ApiTokens {
  public:
    explicit ApiTokens(platform::RegistryStore& store) : store_(store) {}

    // A new token for `name` (replacing one of that name); nullopt when the name is not
    // a plain name or the store refuses.
    std::optional<std::string> Create(std::string_view name);
    bool Revoke(std::string_view name);
    std::vector<std::string> Names();
    // The name the token was made for; nullopt for an unknown or revoked token.
    std::optional<std::string> Verify(std::string_view token);

  private:
    platform::RegistryStore& store_;
};

// "-addtoken", "-revoketoken" or "-listtokens", in any letter case.
bool IsTokenCommand(std::string_view argument);

// The server's token commands ("-addtoken NAME", "-revoketoken NAME", "-listtokens"):
// nullopt when args are not one of them, else the exit code. Output goes to `out`.
std::optional<int> RunTokenCommand(const std::vector<std::string>& args,
                                   platform::RegistryStore& store, std::ostream& out,
                                   std::ostream& err);

}  // namespace vorna::server::web

// How a TLS peer's key is named to people and in settings: "SHA256:" and the lowercase
// hexadecimal SHA-256 of the public key (its DER SubjectPublicKeyInfo). The key, not the
// certificate, is pinned, so a renewed certificate over the same key stays trusted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace vorna {

inline constexpr std::string_view kFingerprintPrefix = "SHA256:";

// Empty when the key cannot be encoded.
std::string KeyFingerprint(EVP_PKEY* key);
std::string CertificateKeyFingerprint(X509* certificate);

// A pin as typed or stored, in the form KeyFingerprint gives: the prefix is optional and
// letter case, colons and blanks are ignored. nullopt when it is not 64 hex digits.
std::optional<std::string> NormalizeFingerprint(std::string_view text);

}  // namespace vorna

/*
 * Turns a public key into one comparable string: the key is DER-encoded, hashed with SHA-256 and
 * written as the prefix plus lowercase hex. A certificate goes through the same path by way of its
 * public key, and a typed or stored pin is reduced by NormalizeFingerprint to that same string, so
 * a pin and a live key can be compared as plain strings.
 */
#include "protocol/key_fingerprint.hpp"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <array>
#include <cctype>

#include "common/ascii_case.hpp"

namespace vorna {

namespace {

// Each byte gives two digits, high nibble first, so 0x3f becomes "3f" and the result is always
// twice count long.
std::string Hex(const unsigned char* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0f]);
    }
    return text;
}

}  // namespace

std::string KeyFingerprint(EVP_PKEY* key) {
    if (key == nullptr) {
        return {};
    }
    unsigned char* der = nullptr;
    // With der null, i2d_PUBKEY allocates the buffer itself and points der at it, so it must be
    // released with OPENSSL_free.
    const int length = i2d_PUBKEY(key, &der);
    if (length <= 0) {
        return {};
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_length = 0;
    const bool done = EVP_Digest(der, static_cast<std::size_t>(length), digest.data(),
                                 &digest_length, EVP_sha256(), nullptr) == 1;
    // Freed before the result is checked, so the buffer is released on the failing path too.
    OPENSSL_free(der);
    if (!done) {
        return {};
    }
    return std::string(kFingerprintPrefix) + Hex(digest.data(), digest_length);
}

std::string CertificateKeyFingerprint(X509* certificate) {
    if (certificate == nullptr) {
        return {};
    }
    // X509_get0_pubkey lends the certificate's key without transferring ownership; a null key
    // returns empty through KeyFingerprint.
    return KeyFingerprint(X509_get0_pubkey(certificate));
}

std::optional<std::string> NormalizeFingerprint(std::string_view text) {
    if (StartsWithIgnoreCase(text, kFingerprintPrefix)) {
        text.remove_prefix(kFingerprintPrefix.size());
    }
    std::string digits;
    for (const char c : text) {
        if (c == ':' || c == ' ' || c == '\t') {
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        digits.push_back(ToLowerAscii(c));
    }
    // 64 hex digits are the 32 bytes of a SHA-256 digest; for example "sha256:AB:CD…" becomes
    // "SHA256:abcd…".
    if (digits.size() != 64) {
        return std::nullopt;
    }
    return std::string(kFingerprintPrefix) + digits;
}

}  // namespace vorna

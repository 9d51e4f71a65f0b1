// A TLS identity kept in two PEM files: an ECDSA P-256 key (mode 0600) and a certificate
// over it. The server has one; so does every enrolled agent.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace vorna {

struct KeyAndCertificate {
    std::shared_ptr<EVP_PKEY> key;
    std::shared_ptr<X509> certificate;
};

// A fresh key with a self-signed certificate naming `common_name`, valid for `days`;
// nullopt when OpenSSL fails.
std::optional<KeyAndCertificate> MakeSelfSignedIdentity(const std::string& common_name, int days);

// Writes the key (mode 0600) and the certificate (0644), each whole or not at all; the
// reason when that failed.
std::optional<std::string> WriteIdentityFiles(const KeyAndCertificate& identity,
                                              const std::filesystem::path& key_path,
                                              const std::filesystem::path& certificate_path);

// Reads both files and checks that the key belongs to the certificate; the reason in
// `error` when not.
std::optional<KeyAndCertificate> ReadIdentityFiles(const std::filesystem::path& key_path,
                                                   const std::filesystem::path& certificate_path,
                                                   std::string& error);

}  // namespace vorna

/*
 * Creates, saves and loads a TLS identity: an EC P-256 key and a certificate over it, each held in
 * a reference-counted handle whose deleter is the matching OpenSSL free function.
 * MakeSelfSignedIdentity builds the key and signs a version 3 certificate with it in memory.
 * WriteIdentityFiles encodes both as PEM before replacing the key file and then the certificate
 * file. ReadIdentityFiles reads both files under a size cap, parses them and refuses a key that
 * does not match the certificate.
 */
#include "protocol/tls_identity.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cstdio>

#include "platform/atomic_file.hpp"

namespace vorna {

namespace {

// Takes ownership of the raw key so the last copy of the handle frees it; a null pointer from a
// failed call gives a handle that tests false, which the callers check.
std::shared_ptr<EVP_PKEY> OwnKey(EVP_PKEY* key) {
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}
std::shared_ptr<X509> OwnCertificate(X509* certificate) {
    return std::shared_ptr<X509>(certificate, X509_free);
}

// PEM text of the key or the certificate.
template <typename Write>
std::optional<std::string> Pem(Write write) {
    // Writes into a memory BIO, then copies the bytes out before the BIO is freed, since
    // BIO_get_mem_data only points into the BIO's own buffer. Fails when the BIO cannot be made or
    // the writer returns false.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || !write(bio.get())) {
        return std::nullopt;
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// Written beside the target and renamed over it: a reader never sees half a key.
std::optional<std::string> WriteWhole(const std::filesystem::path& path, const std::string& text,
                                      mode_t mode) {
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
    }
    if (platform::ReplaceFile(path, text, static_cast<std::filesystem::perms>(mode))) {
        return path.string() + ": cannot be written";
    }
    return std::nullopt;
}

// Reads in 4096-byte chunks and refuses the file once more than 1 << 20 (1,048,576) bytes have
// gathered, so at most one chunk beyond that is ever held; a file that cannot be opened also gives
// nullopt.
std::optional<std::string> ReadFile(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"),
                                                            std::fclose);
    if (!file) {
        return std::nullopt;
    }
    std::string text;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        text.append(chunk, n);
        if (text.size() > (1u << 20)) {
            return std::nullopt;  // no key or certificate is this large
        }
    }
    return text;
}

}  // namespace

std::optional<KeyAndCertificate> MakeSelfSignedIdentity(const std::string& common_name, int days) {
    auto key = OwnKey(EVP_EC_gen("P-256"));
    auto certificate = OwnCertificate(X509_new());
    if (!key || !certificate) {
        return std::nullopt;
    }
    X509* cert = certificate.get();
    unsigned char serial_bytes[16];
    if (RAND_bytes(serial_bytes, sizeof serial_bytes) != 1) {
        return std::nullopt;
    }
    // Clearing the top bit of the first byte makes the 128-bit big-endian number positive when
    // read as a DER INTEGER, as a certificate serial must be.
    serial_bytes[0] &= 0x7f;  // a positive serial
    BIGNUM* serial = BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr);
    const bool serial_set =
        serial != nullptr && BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert));
    BN_free(serial);
    X509_NAME* name = X509_get_subject_name(cert);
    // An empty name falls back to a fixed one; a longer one is cut to its first 64 bytes, the
    // X.509 upper bound for a common name.
    const std::string cn = common_name.empty() ? std::string("vorna") : common_name.substr(0, 64);
    // Version value 2 means X.509 v3. Validity starts an hour in the past so a peer whose clock
    // lags a little still accepts it, and for days = 365 it ends 31,536,000 seconds from now.
    // Issuer equals subject because the certificate signs itself; the && chain stops at the first
    // failing step.
    const bool made =
        serial_set && X509_set_version(cert, 2) == 1 &&
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr &&
        X509_gmtime_adj(X509_getm_notAfter(cert), static_cast<long>(days) * 86400) != nullptr &&
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                                   0) == 1 &&
        X509_set_issuer_name(cert, name) == 1 && X509_set_pubkey(cert, key.get()) == 1;
    if (!made) {
        return std::nullopt;
    }
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    // Marks the certificate as no CA and allows its key only digital signatures; an extension that
    // cannot be built fails the whole identity.
    for (const auto& [nid, value] : {std::pair{NID_basic_constraints, "critical,CA:FALSE"},
                                     std::pair{NID_key_usage, "critical,digitalSignature"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        if (extension == nullptr) {
            return std::nullopt;
        }
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }
    // X509_sign returns the signature length, zero on failure; with the EC key it makes an ECDSA
    // signature over SHA-256.
    if (X509_sign(cert, key.get(), EVP_sha256()) == 0) {
        return std::nullopt;
    }
    return KeyAndCertificate{key, certificate};
}

std::optional<std::string> WriteIdentityFiles(const KeyAndCertificate& identity,
                                              const std::filesystem::path& key_path,
                                              const std::filesystem::path& certificate_path) {
    // Both texts are encoded before any file is touched, so an encoding failure leaves both files
    // as they were. The key is written without a passphrase.
    const auto key_pem = Pem([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, identity.key.get(), nullptr, nullptr, 0, nullptr,
                                        nullptr) == 1;
    });
    const auto certificate_pem =
        Pem([&](BIO* bio) { return PEM_write_bio_X509(bio, identity.certificate.get()) == 1; });
    if (!key_pem || !certificate_pem) {
        return std::string("the key or certificate cannot be encoded");
    }
    // The key file is replaced first and the certificate file second; each write is whole on its
    // own, not the two together.
    if (auto error = WriteWhole(key_path, *key_pem, 0600)) {
        return error;
    }
    return WriteWhole(certificate_path, *certificate_pem, 0644);
}

std::optional<KeyAndCertificate> ReadIdentityFiles(const std::filesystem::path& key_path,
                                                   const std::filesystem::path& certificate_path,
                                                   std::string& error) {
    const auto key_text = ReadFile(key_path);
    if (!key_text) {
        error = key_path.string() + ": cannot be read";
        return std::nullopt;
    }
    const auto certificate_text = ReadFile(certificate_path);
    if (!certificate_text) {
        error = certificate_path.string() + ": cannot be read";
        return std::nullopt;
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> key_bio(
        BIO_new_mem_buf(key_text->data(), static_cast<int>(key_text->size())), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> certificate_bio(
        BIO_new_mem_buf(certificate_text->data(), static_cast<int>(certificate_text->size())),
        BIO_free);
    KeyAndCertificate identity{
        OwnKey(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr)),
        OwnCertificate(PEM_read_bio_X509(certificate_bio.get(), nullptr, nullptr, nullptr))};
    if (!identity.key) {
        error = key_path.string() + ": not a PEM private key";
        return std::nullopt;
    }
    if (!identity.certificate) {
        error = certificate_path.string() + ": not a PEM certificate";
        return std::nullopt;
    }
    // Compares the certificate's public key with the private key, so a key and a certificate from
    // different identities are refused.
    if (X509_check_private_key(identity.certificate.get(), identity.key.get()) != 1) {
        error = key_path.string() + ": does not belong to " + certificate_path.string();
        return std::nullopt;
    }
    return identity;
}

}  // namespace vorna

#include "server/secure/server_identity.hpp"

#include "protocol/key_fingerprint.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <openssl/rand.h>

#include <unistd.h>

#include <fstream>

#include "platform/atomic_file.hpp"

namespace vorna::server::secure {

namespace {

// Ten years: a pinned self-signed key is what peers trust, not its dates.
constexpr int kCertificateDays = 3650;
// Enough for every agent of a large site to resume after a restart of its connection.
constexpr long kSessionCacheSize = 65536;
constexpr unsigned char kSessionContext[] = "vorna";

// Name, HMAC and AES keys of the session tickets, as OpenSSL takes them.
constexpr std::size_t kTicketKeyBytes = 80;

// The ticket keys beside the server key, made when missing. Without a file that can be
// kept, tickets only last for this run.
std::string LoadOrCreateTicketKeys(const std::filesystem::path& path) {
    {
        std::ifstream in(path, std::ios::binary);
        std::string keys(kTicketKeyBytes, '\0');
        if (in.read(keys.data(), static_cast<std::streamsize>(keys.size())) &&
            in.gcount() == static_cast<std::streamsize>(kTicketKeyBytes)) {
            return keys;
        }
    }
    std::string keys(kTicketKeyBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(keys.data()), static_cast<int>(keys.size())) !=
        1) {
        return {};
    }
    // Not kept when this fails: the keys still serve this run.
    platform::ReplaceFile(path, keys,
                          std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return keys;
}

std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "vornaserver";
    }
    return name;
}

// Agents present self-signed certificates; who may do what is decided by the key's
// fingerprint at registration, not by a chain.
int AcceptAnyClientCertificate(int /*preverified*/, X509_STORE_CTX* /*context*/) {
    return 1;
}

}  // namespace

IdentityFiles ChooseIdentityFiles(const std::filesystem::path& store_path,
                                  const std::string& certificate_setting,
                                  const std::string& key_setting) {
    if (!certificate_setting.empty() || !key_setting.empty()) {
        return {certificate_setting, key_setting, false};
    }
    const auto folder = store_path.parent_path();
    return {folder / "server.crt", folder / "server.key", true};
}

ServerIdentity ServerIdentity::LoadOrCreate(const IdentityFiles& files) {
    ServerIdentity identity;
    identity.files_ = files;
    if (files.certificate.empty() || files.key.empty()) {
        throw IdentityError("both \"TLSCertificateFile\" and \"TLSKeyFile\" must be set");
    }
    std::error_code ec;
    const bool have_key = std::filesystem::exists(files.key, ec);
    const bool have_certificate = std::filesystem::exists(files.certificate, ec);
    if (!have_key && !have_certificate && files.create_when_missing) {
        auto made = MakeSelfSignedIdentity(HostName(), kCertificateDays);
        if (!made) {
            throw IdentityError("a new server key cannot be made");
        }
        if (auto error = WriteIdentityFiles(*made, files.key, files.certificate)) {
            throw IdentityError(*error);
        }
        identity.key_ = made->key;
        identity.certificate_ = made->certificate;
        identity.created_ = true;
    } else {
        std::string error;
        auto read = ReadIdentityFiles(files.key, files.certificate, error);
        if (!read) {
            throw IdentityError(error);
        }
        identity.key_ = read->key;
        identity.certificate_ = read->certificate;
    }
    identity.ticket_keys_ = LoadOrCreateTicketKeys(files.key.parent_path() / "server.tickets");
    identity.fingerprint_ = CertificateKeyFingerprint(identity.certificate_.get());
    if (identity.fingerprint_.empty()) {
        throw IdentityError(files.certificate.string() + ": its key cannot be read");
    }
    return identity;
}

std::shared_ptr<asio::ssl::context> ServerIdentity::MakeServerContext() const {
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    SSL_CTX* ctx = context->native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // Idle connections hand their record buffers back; writes may be partial and resumed
    // from a queue whose storage moves.
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE |
                              SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_use_certificate(ctx, certificate_.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, key_.get()) != 1) {
        throw IdentityError("the server key cannot be used for TLS");
    }
    // A restarted fleet comes back with abbreviated handshakes.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_SERVER);
    SSL_CTX_sess_set_cache_size(ctx, kSessionCacheSize);
    SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof kSessionContext - 1);
    SSL_CTX_set_num_tickets(ctx, 1);
    if (ticket_keys_.size() == kTicketKeyBytes) {
        std::string keys = ticket_keys_;  // OpenSSL copies them; it only wants a mutable pointer
        SSL_CTX_set_tlsext_ticket_keys(ctx, keys.data(), static_cast<long>(keys.size()));
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_CLIENT_ONCE, AcceptAnyClientCertificate);
    return context;
}

}  // namespace vorna::server::secure

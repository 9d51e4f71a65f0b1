/*
 * Implements the client's server checks: a per-user record of keys trusted on first use, the
 * choice among CA file, pin and recorded key, and the OpenSSL client context. PrepareClientSession
 * runs before each handshake; ServerKeyFingerprint and CertificateAuthorityVerified then feed
 * DecideServerTrust. OnNewSession finds the ClientSessionCache through the context's ex-data slot,
 * so the cache must outlive the context.
 */
#include "protocol/server_trust.hpp"

#include "platform/environment.hpp"
#include "protocol/key_fingerprint.hpp"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>

namespace vorna {

namespace {

std::string Entry(const std::string& host, int port) {
    return host + ":" + std::to_string(port);
}

// Where a context keeps its session cache (Asio keeps its own callback in the context's
// app data).
int SessionCacheIndex() {
    // The function-local static allocates the index once, thread-safely, on first use; every
    // context stores its cache under that same index.
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// The session cache a context reports new sessions to.
int OnNewSession(SSL* ssl, SSL_SESSION* session) {
    // Returning 1 tells OpenSSL the callback now owns the session's reference; 0 leaves it with
    // OpenSSL.
    auto* cache = static_cast<ClientSessionCache*>(
        SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), SessionCacheIndex()));
    if (cache == nullptr) {
        return 0;
    }
    cache->Keep(session);
    return 1;  // the reference is ours now
}

}  // namespace

KnownServersFile::KnownServersFile(std::filesystem::path path) : path_(std::move(path)) {}

std::filesystem::path KnownServersFile::DefaultPath() {
    if (const char* chosen = std::getenv("VORNA_KNOWN_SERVERS"); chosen && *chosen) {
        return chosen;
    }
    // Without a folder of the user's own there is no record: a shared folder such as
    // /tmp would let another user plant the key a forged server presents.
    const auto state = platform::UserStateFolder();
    // An empty path opens no stream, so Find then finds nothing and Remember returns false.
    return state ? *state / "vorna" / "known_servers" : std::filesystem::path();
}

std::optional<std::string> KnownServersFile::Find(const std::string& host, int port) const {
    std::ifstream in(path_);
    const std::string wanted = Entry(host, port);
    std::string line;
    std::optional<std::string> found;
    // At most 10000 lines are read; lines with fewer than two fields, another server's name, or a
    // key NormalizeFingerprint rejects are passed over.
    for (int lines = 0; lines < 10000 && std::getline(in, line); ++lines) {
        std::istringstream fields(line);
        std::string name;
        std::string key;
        if (fields >> name >> key && name == wanted) {
            if (auto normal = NormalizeFingerprint(key)) {
                found = *normal;  // the last line for a server holds
            }
        }
    }
    return found;
}

bool KnownServersFile::Remember(const std::string& host, int port, const std::string& fingerprint) {
    std::error_code ec;
    std::filesystem::create_directories(path_.parent_path(), ec);
    std::ofstream out(path_, std::ios::app);
    out << Entry(host, port) << ' ' << fingerprint << '\n';
    out.close();
    ::chmod(path_.c_str(), 0600);
    // The result covers the write and close; the chmod above narrows the file to its owner after
    // each append.
    return static_cast<bool>(out);
}

TrustDecision DecideServerTrust(const ServerTrustSettings& settings, bool ca_verified,
                                const std::string& presented, KnownServers* known,
                                const std::string& host, int port) {
    TrustDecision decision;
    // With a CA file a failed check refuses at once; a passed one decides alone unless a pin is
    // also set, which the server must then match as well.
    if (!settings.ca_file.empty()) {
        decision.verdict =
            ca_verified ? TrustVerdict::kCertificateAuthority : TrustVerdict::kRefused;
        decision.trusted = "a certificate from " + settings.ca_file;
        if (!ca_verified || settings.pin.empty()) {
            return decision;
        }
    }
    // No key can match a pin or a record, and none is recorded.
    if (presented.empty()) {
        decision.verdict = TrustVerdict::kRefused;
        return decision;
    }
    if (!settings.pin.empty()) {
        // A pin NormalizeFingerprint rejects refuses every key and appears as written in the
        // refusal text.
        const auto pin = NormalizeFingerprint(settings.pin);
        decision.trusted = pin ? *pin : settings.pin;
        decision.verdict =
            pin && *pin == presented ? TrustVerdict::kPinned : TrustVerdict::kRefused;
        return decision;
    }
    // Only a server with no record gets one; the outcome of Remember is ignored, so a failed write
    // still admits this connection as first use.
    if (known != nullptr) {
        if (auto recorded = known->Find(host, port)) {
            decision.trusted = *recorded;
            decision.verdict =
                *recorded == presented ? TrustVerdict::kKnown : TrustVerdict::kRefused;
            return decision;
        }
        known->Remember(host, port, presented);
    }
    decision.trusted = presented;
    decision.verdict = TrustVerdict::kFirstUse;
    return decision;
}

std::string RefusedServerText(const std::string& presented, const std::string& trusted) {
    return "The server's key " + (presented.empty() ? std::string("(none)") : presented) +
           " is not the trusted key " + trusted + ".  Connection refused.";
}

void ClientSessionCache::Keep(SSL_SESSION* session) {
    std::lock_guard lock(mutex_);
    session_ = std::shared_ptr<SSL_SESSION>(session, SSL_SESSION_free);
}

void ClientSessionCache::Apply(SSL* ssl) const {
    std::lock_guard lock(mutex_);
    // A session no longer resumable is not offered, and the handshake is a full one.
    if (session_ && SSL_SESSION_is_resumable(session_.get()) == 1) {
        SSL_set_session(ssl, session_.get());
    }
}

std::shared_ptr<asio::ssl::context> MakeClientContext(
    const ServerTrustSettings& settings, const KeyAndCertificate* own,
    std::shared_ptr<ClientSessionCache> sessions) {
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    SSL_CTX* ctx = context->native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (!settings.ca_file.empty()) {
        if (SSL_CTX_load_verify_locations(ctx, settings.ca_file.c_str(), nullptr) != 1) {
            throw std::runtime_error(settings.ca_file + ": not a readable CA file");
        }
        // With no verify callback, a chain that fails against the CA file ends the handshake.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    } else {
        // A self-signed server: its key is checked after the handshake.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    }
    if (own != nullptr && own->key && own->certificate) {
        if (SSL_CTX_use_certificate(ctx, own->certificate.get()) != 1 ||
            SSL_CTX_use_PrivateKey(ctx, own->key.get()) != 1) {
            throw std::runtime_error("the agent's own key cannot be used for TLS");
        }
    }
    if (sessions) {
        // OpenSSL stores no client sessions itself; each new one goes only to OnNewSession.
        SSL_CTX_set_session_cache_mode(ctx,
                                       SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        // The cache outlives the context: the caller keeps both.
        SSL_CTX_set_ex_data(ctx, SessionCacheIndex(), sessions.get());
        SSL_CTX_sess_set_new_cb(ctx, OnNewSession);
    }
    return context;
}

void PrepareClientSession(SSL* ssl, const ServerTrustSettings& settings, const std::string& host,
                          const ClientSessionCache* sessions) {
    if (!settings.ca_file.empty()) {
        // Adds the host name to what verification checks; without a CA file verification is off,
        // so the name is not set.
        SSL_set1_host(ssl, host.c_str());
    }
    if (sessions != nullptr) {
        sessions->Apply(ssl);
    }
}

std::string ServerKeyFingerprint(SSL* ssl) {
    return CertificateKeyFingerprint(SSL_get0_peer_certificate(ssl));
}

bool CertificateAuthorityVerified(SSL* ssl, const ServerTrustSettings& settings) {
    // OpenSSL reports X509_V_OK also when the peer sent no certificate, hence the last test.
    return !settings.ca_file.empty() && SSL_get_verify_result(ssl) == X509_V_OK &&
           SSL_get0_peer_certificate(ssl) != nullptr;
}

}  // namespace vorna

// How a client decides whether the server it reached is its server: a CA file the
// organisation gives, else a pinned key fingerprint, else the key recorded the first
// time (trust on first use), after which any other key is refused.
#pragma once

#include <asio/ssl/context.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "protocol/tls_identity.hpp"

typedef struct ssl_st SSL;
typedef struct ssl_session_st SSL_SESSION;

namespace vorna {

struct ServerTrustSettings {
    std::string pin;      // "ServerFingerprint", -fingerprint
    std::string ca_file;  // "ServerCAFile", -cafile
};

// Where keys trusted on first use are kept, one per server address and port.
class KnownServers {
  public:
    virtual ~KnownServers() = default;
    virtual std::optional<std::string> Find(const std::string& host, int port) const = 0;
    virtual bool Remember(const std::string& host, int port, const std::string& fingerprint) = 0;
};

// A user's own record: lines "host:port SHA256:..." in $XDG_STATE_HOME/vorna/known_servers
// (~/.local/state when unset; VORNA_KNOWN_SERVERS overrides).
class KnownServersFile : public KnownServers {
  public:
    explicit KnownServersFile(std::filesystem::path path = DefaultPath());
    static std::filesystem::path DefaultPath();
    std::optional<std::string> Find(const std::string& host, int port) const override;
    bool Remember(const std::string& host, int port, const std::string& fingerprint) override;

  private:
    std::filesystem::path path_;
};

enum class TrustVerdict {
    kCertificateAuthority,  // the chain and name check against the CA file passed
    kPinned,                // the key is the pinned one
    kKnown,                 // the key is the one recorded at first use
    kFirstUse,              // no pin, nothing recorded: recorded now
    kRefused,               // another key than the trusted one
};

struct TrustDecision {
    TrustVerdict verdict = TrustVerdict::kRefused;
    std::string trusted;  // the key that was expected (for the refusal's text)
    bool Accepted() const { return verdict != TrustVerdict::kRefused; }
};

// `presented` is the server's key fingerprint; `ca_verified` whether the handshake
// checked it against the CA file. Records the key on first use in `known` (may be null:
// nothing is recorded then, and the key is accepted only for this connection).
TrustDecision DecideServerTrust(const ServerTrustSettings& settings, bool ca_verified,
                                const std::string& presented, KnownServers* known,
                                const std::string& host, int port);

// The status text a refused server gets.
std::string RefusedServerText(const std::string& presented, const std::string& trusted);

// Client sessions of one server kept for resumption: a reconnect after a server restart
// costs an abbreviated handshake.
class ClientSessionCache {
  public:
    void Keep(SSL_SESSION* session);  // takes a reference
    void Apply(SSL* ssl) const;

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<SSL_SESSION> session_;
};

// A client context: TLS 1.2 or newer; with a CA file the server's chain is verified (its
// name in SSL_set1_host per connection); otherwise the key is checked after the handshake
// by DecideServerTrust. `own` (may be null) is presented when the server asks (enrolled
// agents). Sessions the server hands out go to `sessions` (may be null). Throws
// std::runtime_error when the CA file or the identity cannot be used.
std::shared_ptr<asio::ssl::context> MakeClientContext(const ServerTrustSettings& settings,
                                                      const KeyAndCertificate* own,
                                                      std::shared_ptr<ClientSessionCache> sessions);

// Names the server for the CA check on one connection (a no-op without a CA file).
void PrepareClientSession(SSL* ssl, const ServerTrustSettings& settings, const std::string& host,
                          const ClientSessionCache* sessions);

// The fingerprint of the key the server presented; empty when none.
std::string ServerKeyFingerprint(SSL* ssl);
// Whether the CA check of the handshake passed (false without a CA file).
bool CertificateAuthorityVerified(SSL* ssl, const ServerTrustSettings& settings);

}  // namespace vorna

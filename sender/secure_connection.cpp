/*
 * Sets up TLS on a TCP connection that is already connected, then decides from the server's key
 * fingerprint and the CA check whether this server may be used. The first step that fails ends the
 * call, with its outcome and a line for the user. On success the text tells whether the key was
 * just trusted on first use or was already verified.
 */
#include "sender/secure_connection.hpp"

#include <exception>

namespace vorna::sender {

SecureResult SecureConnection(TcpConnection& connection,
                              std::shared_ptr<asio::ssl::context>& context,
                              const ServerTrustSettings& trust, KnownServers* known,
                              const std::string& server, int port, std::chrono::milliseconds wait) {
    SecureResult result;
    try {
        // Any exception while building the context from the trust settings becomes kUsageError
        // with the exception's text, and the handshake is never started.
        context = MakeClientContext(trust, nullptr, nullptr);
    } catch (const std::exception& error) {
        result.failure = SendOutcome::kUsageError;
        result.text = error.what();
        return result;
    }
    std::string tls_error;
    // The server's certificate must name `server` only when a CA file is given; with a pin or a
    // first-use key, the fingerprint decision below settles trust instead.
    if (!connection.StartTls(*context, server, !trust.ca_file.empty(), wait, tls_error)) {
        result.failure = SendOutcome::kConnectionFailed;
        result.text = "No TLS session with the VORNA Server: " + tls_error;
        return result;
    }
    const std::string key = ServerKeyFingerprint(connection.Tls());
    const TrustDecision decision = DecideServerTrust(
        trust, CertificateAuthorityVerified(connection.Tls(), trust), key, known, server, port);
    if (!decision.Accepted()) {
        result.failure = SendOutcome::kConnectionFailed;
        result.text = RefusedServerText(key, decision.trusted);
        return result;
    }
    // `first_use` is set only for the kFirstUse verdict; any other accepted verdict reports the
    // key as verified.
    result.first_use = decision.verdict == TrustVerdict::kFirstUse;
    result.text = result.first_use ? "The server's key " + key +
                                         " is trusted from now on (first use); another key "
                                         "will be refused."
                                   : "Server verified: " + key;
    return result;
}

}  // namespace vorna::sender

// TLS between the real programs and the real server on loopback: what a listener on the
// wire sees, which key the server proves, which peers it serves, and how clients refuse
// a server that is not theirs.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "tests/client/byte_relay.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/foreground_server.hpp"
#include "tests/support/read_by_peer.hpp"
#include "tests/support/test_peer.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/tls_test_peer.hpp"

namespace vorna::test {
namespace {

using namespace std::chrono_literals;

// Turns off AllowPlaintext, so a server started with these options serves only peers that open
// with a TLS handshake.
ForegroundServerOptions TlsOnly() {
    ForegroundServerOptions options;
    options.settings["AllowPlaintext"] = "0";
    return options;
}

RunResult SendAlert(const ForegroundServer& server, std::uint16_t port,
                    std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-sendalert",
                                     "-server",
                                     "127.0.0.1",
                                     "-port",
                                     std::to_string(port),
                                     "-username",
                                     "admin",
                                     "-password",
                                     "secret",
                                     "-alertmessage",
                                     "Leave by the east stairs"};
    // Extra options such as {"-fingerprint", pin} go after the fixed ones.
    args.insert(args.end(), extra.begin(), extra.end());
    return test::Run(ProgramPath("vornasender"), args, {}, server.Environment());
}

TEST(SecureTransportTest, ServerKeyIsMadeOnceReadableOnlyByItsOwnerAndProvenOverTls) {
    TempDir dir;
    std::string first_key;
    {
        ForegroundServer server(dir.Path(), TlsOnly());
        first_key = server.Fingerprint();
        // The fingerprint is "SHA256:" followed by 64 lowercase hex digits, the 32 bytes of a
        // SHA-256 digest.
        EXPECT_TRUE(std::regex_match(first_key, std::regex("SHA256:[0-9a-f]{64}"))) << first_key;
        struct stat key {};
        ASSERT_EQ(stat((dir / "server.key").c_str(), &key), 0);
        // Masking with 0777 leaves only the permission bits, which must be exactly owner read and
        // write, with nothing for group or others.
        EXPECT_EQ(key.st_mode & 0777, 0600u);

        TlsTestPeer peer(server.Port());
        // The key seen in the handshake must be the one the server reports, so the key file is the
        // one proven on the wire.
        EXPECT_EQ(peer.ServerFingerprint(), first_key);
        peer.Send("yiky yhgnpk");
        EXPECT_EQ(peer.Receive(5s, "Welcome!"), "Welcome!");
    }
    // A restart keeps the identity agents have pinned.
    ForegroundServer again(dir.Path(), TlsOnly());
    // Same folder, so the existing key file is reused; a newly made key would give a different
    // fingerprint.
    EXPECT_EQ(again.Fingerprint(), first_key);
}

TEST(SecureTransportTest, PlaintextPeersAreServedOnlyWhenAllowed) {
    const struct {
        const char* allow;
        bool served;
    } cases[] = {{"0", false}, {"1", true}};
    // Each case gets its own folder and server, so the setting from one case cannot leak into the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("AllowPlaintext ") + c.allow);
        TempDir dir;
        ForegroundServerOptions options;
        options.settings["AllowPlaintext"] = c.allow;
        ForegroundServer server(dir.Path(), options);
        TestPeer peer(server.Port());
        // The greeting in two pieces: the first byte alone decides the transport.
        peer.Send("y");
        // Waits until the server has read the lone byte, so the rest lands in a later receive;
        // sent together, both pieces would reach the server in one read.
        ASSERT_TRUE(WaitReadByPeer(peer.Fd()));
        // A refusing server may already have closed the socket, so this send can fail; that is
        // tolerated only when plaintext is not served.
        try {
            peer.Send(
                "iky yhgnpk<VORNA><AUTH><USERNAME>admin</USERNAME><PASSWORD>secret"
                "</PASSWORD></AUTH></VORNA>");
        } catch (const std::runtime_error&) {
            EXPECT_FALSE(c.served) << "the server dropped a plaintext peer it should serve";
        }
        // Reads until "</AUTH>" or 5 s. A refused peer gets nothing, not even the welcome.
        const std::string answer = peer.Receive(5s, "</AUTH>");
        if (c.served) {
            EXPECT_NE(answer.find("Welcome!"), std::string::npos) << answer;
            EXPECT_NE(answer.find("<AUTH>APPROVED</AUTH>"), std::string::npos) << answer;
        } else {
            EXPECT_EQ(answer, "");
            EXPECT_TRUE(peer.WaitClosed(5s));
            // The refusal must also be logged in the server's output, not just seen as a closed
            // socket.
            EXPECT_TRUE(server.Process().WaitForOutput("refused: plaintext is not allowed", 5s))
                << server.Process().Output();
        }
        // TLS peers are served either way.
        TlsTestPeer tls(server.Port());
        tls.Send("yiky yhgnpk");
        EXPECT_EQ(tls.Receive(5s, "Welcome!"), "Welcome!");
    }
}

// A TLS client whose records reach the server cut into pieces of `piece` bytes: the
// handshake and the protocol inside still arrive whole.
std::string ExchangeInPieces(std::uint16_t port, std::size_t piece, const std::string& request,
                             const std::string& until) {
    // Drives an OpenSSL client through a BIO pair instead of the socket, so the test decides how
    // the ciphertext is written. Each pass advances the handshake, or writes the request once the
    // handshake is done. It forwards everything OpenSSL produced in `piece`-byte sends, feeds back
    // what the server answered within 20 ms, and decrypts it. It stops when `until` is seen or
    // after 10 s, and returns whatever was decrypted, which may be partial.
    TestPeer socket(port);
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(context);
    BIO* inside = nullptr;
    BIO* network = nullptr;
    // A size of 0 gives both ends the default buffer. `inside` faces the SSL object; `network` is
    // the end this loop reads and writes.
    BIO_new_bio_pair(&inside, 0, &network, 0);
    // SSL_set_bio hands `inside` to the SSL object, and SSL_free releases it; that is why only
    // `network` is freed below.
    SSL_set_bio(ssl, inside, inside);
    // Client role, so the first SSL_do_handshake produces the ClientHello.
    SSL_set_connect_state(ssl);
    std::string received;
    bool sent = false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (received.find(until) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        // `sent` keeps the request from being written twice; until the handshake finishes, every
        // pass only pushes the handshake on.
        if (SSL_is_init_finished(ssl) && !sent) {
            SSL_write(ssl, request.data(), static_cast<int>(request.size()));
            sent = true;
        } else {
            SSL_do_handshake(ssl);
        }
        char buffer[16384];
        for (int n; (n = BIO_read(network, buffer, sizeof buffer)) > 0;) {
            // For example, a 517-byte chunk with piece 100 goes out as 100, 100, 100, 100, 100 and
            // 17 bytes.
            for (int at = 0; at < n; at += static_cast<int>(piece)) {
                socket.Send(std::string_view(buffer + at, std::min<std::size_t>(piece, n - at)));
                WaitReadByPeer(socket.Fd());  // separate receives on the server
            }
        }
        // The short wait keeps the loop turning; an empty answer means nothing has arrived yet.
        const std::string answer = socket.Receive(20ms);
        if (!answer.empty()) {
            BIO_write(network, answer.data(), static_cast<int>(answer.size()));
        }
        // Drains all decrypted data; SSL_read returns 0 or less once it needs more bytes from the
        // network end.
        for (int n; (n = SSL_read(ssl, buffer, sizeof buffer)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(n));
        }
    }
    SSL_free(ssl);
    BIO_free(network);
    SSL_CTX_free(context);
    return received;
}

TEST(SecureTransportTest, TlsRecordsCutIntoPiecesArriveWhole) {
    TempDir dir;
    ForegroundServer server(dir.Path(), TlsOnly());
    // The piece sizes run from single bytes to 517, mostly sizes that do not divide a record
    // evenly.
    for (const std::size_t piece : {1u, 2u, 5u, 17u, 100u, 517u}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        const std::string answer = ExchangeInPieces(
            server.Port(), piece,
            "yiky yhgnpk<VORNA><AUTH><USERNAME>admin</USERNAME><PASSWORD>secret</PASSWORD>"
            "</AUTH></VORNA>",
            "</AUTH>");
        EXPECT_NE(answer.find("Welcome!"), std::string::npos) << answer;
        EXPECT_NE(answer.find("<AUTH>APPROVED</AUTH>"), std::string::npos) << answer;
    }
}

TEST(SecureTransportTest, ARecordingProxySeesNoPasswordAndNoAlertText) {
    TempDir dir;
    ForegroundServer server(dir.Path(), TlsOnly());
    ByteRelay relay(server.Port());
    // The sender is pointed at the relay, which passes bytes on to the server and records what the
    // agent sent.
    const RunResult result = SendAlert(server, relay.Port());
    ASSERT_EQ(result.exit_code, 0) << result.out;
    const std::string wire = relay.FromAgent();
    ASSERT_FALSE(wire.empty());
    // 0x16 is the TLS content type for handshake records, so the stream must open with a
    // ClientHello.
    EXPECT_EQ(static_cast<unsigned char>(wire[0]), 0x16) << "not a TLS handshake record";
    // Neither the password, the alert text, the user name, the start of the greeting nor the
    // protocol tag may appear anywhere in the raw bytes.
    for (const char* secret : {"secret", "Leave by the east stairs", "admin", "yiky", "AUTH"}) {
        EXPECT_EQ(wire.find(secret), std::string::npos) << secret;
    }
}

TEST(SecureTransportTest, SenderRefusesAServerWithAnotherKey) {
    TempDir real_dir;
    TempDir impostor_dir;
    ForegroundServer real(real_dir.Path(), TlsOnly());
    ForegroundServer impostor(impostor_dir.Path(), TlsOnly());
    const std::string pin = real.Fingerprint();

    const RunResult pinned = SendAlert(real, real.Port(), {"-fingerprint", pin});
    EXPECT_EQ(pinned.exit_code, 0) << pinned.out;
    EXPECT_NE(pinned.out.find("Server verified: " + pin), std::string::npos) << pinned.out;

    // Same environment and pin, but the impostor's port: only the key differs. The sender must
    // stop with exit code 2 and name the pinned key.
    const RunResult refused = SendAlert(real, impostor.Port(), {"-fingerprint", pin});
    EXPECT_EQ(refused.exit_code, 2) << refused.out;
    EXPECT_NE(refused.out.find("is not the trusted key " + pin), std::string::npos) << refused.out;
    // The impostor never saw the credentials.
    EXPECT_EQ(impostor.Process().Output().find("AUTH"), std::string::npos);
    EXPECT_EQ(ReadFile(impostor.EventLogPath()).find("admin"), std::string::npos);
}

TEST(SecureTransportTest, FirstKeyIsTrustedAndAnotherOneAtTheSameAddressIsRefused) {
    TempDir dir;
    TempDir other_dir;
    std::uint16_t port = 0;
    std::vector<std::string> environment;
    {
        // This scope ends before `other` starts, which frees the port for it.
        ForegroundServer first(dir.Path(), TlsOnly());
        port = first.Port();
        const RunResult result = SendAlert(first, port);
        EXPECT_EQ(result.exit_code, 0) << result.out;
        EXPECT_NE(result.out.find("trusted from now on (first use)"), std::string::npos)
            << result.out;
        // On first use the sender writes the server's fingerprint into known_servers in that
        // server's folder.
        EXPECT_NE(ReadFile(dir / "known_servers").find(first.Fingerprint()), std::string::npos);
        const RunResult again = SendAlert(first, port);
        EXPECT_NE(again.out.find("Server verified"), std::string::npos) << again.out;
    }
    // Another server (another key) takes over the same address.
    ForegroundServerOptions options = TlsOnly();
    options.settings["Server Port"] = std::to_string(port);
    ForegroundServer other(other_dir.Path(), options);
    // Without the same port, the test would not be checking the same address.
    ASSERT_EQ(other.Port(), port);
    const std::vector<std::string> args = {
        "-sendalert", "-server", "127.0.0.1", "-port",  std::to_string(port),
        "-username",  "admin",   "-password", "secret", "-alertmessage",
        "x"};
    const RunResult refused = test::Run(ProgramPath("vornasender"), args, {},
                                        {"VORNA_KNOWN_SERVERS=" + (dir / "known_servers").string(),
                                         "VORNA_CLIENT_CONF=" + (dir / "client.conf").string()});
    EXPECT_EQ(refused.exit_code, 2) << refused.out;
    EXPECT_NE(refused.out.find("Connection refused."), std::string::npos) << refused.out;
}

}  // namespace
}  // namespace vorna::test

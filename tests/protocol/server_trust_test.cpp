// How a client decides on the server's key: pin, CA, first use, and the pin's spelling.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <map>

#include "protocol/key_fingerprint.hpp"
#include "protocol/server_trust.hpp"
#include "protocol/tls_identity.hpp"
#include "tests/support/test_support.hpp"

namespace vorna {
namespace {

// Well-formed fingerprints: the SHA256 prefix followed by 64 hex digits.
const std::string kKeyA = "SHA256:" + std::string(64, 'a');
const std::string kKeyB = "SHA256:" + std::string(64, 'b');

// An in-memory KnownServers keyed by "host:port". Remember overwrites and always reports success,
// so each case starts from exactly the record it sets up.
class MemoryKnownServers : public KnownServers {
  public:
    std::optional<std::string> Find(const std::string& host, int port) const override {
        const auto found = keys.find(host + ":" + std::to_string(port));
        return found == keys.end() ? std::nullopt : std::optional(found->second);
    }
    bool Remember(const std::string& host, int port, const std::string& fingerprint) override {
        keys[host + ":" + std::to_string(port)] = fingerprint;
        return true;
    }
    std::map<std::string, std::string> keys;
};

TEST(ServerTrustTest, DecidesByCaThenPinThenFirstUse) {
    // Each case gives the settings as {pin, CA file}, whether the CA check passed, the key
    // presented, any key already recorded for host:1, and the expected verdict.
    const struct {
        const char* what;
        ServerTrustSettings settings;
        bool ca_verified;
        std::string presented;
        std::optional<std::string> recorded;
        TrustVerdict verdict;
    } cases[] = {
        {"pin matches", {kKeyA, ""}, false, kKeyA, std::nullopt, TrustVerdict::kPinned},
        {"pin in capitals and colons",
         {"sha256:" + std::string(64, 'A'), ""},
         false,
         kKeyA,
         std::nullopt,
         TrustVerdict::kPinned},
        {"pin differs", {kKeyA, ""}, false, kKeyB, std::nullopt, TrustVerdict::kRefused},
        {"pin beats a recorded key", {kKeyA, ""}, false, kKeyB, kKeyB, TrustVerdict::kRefused},
        {"malformed pin trusts nothing",
         {"SHA256:123", ""},
         false,
         kKeyA,
         std::nullopt,
         TrustVerdict::kRefused},
        {"no certificate at all", {"", ""}, false, "", std::nullopt, TrustVerdict::kRefused},
        {"first use", {"", ""}, false, kKeyA, std::nullopt, TrustVerdict::kFirstUse},
        {"recorded key again", {"", ""}, false, kKeyA, kKeyA, TrustVerdict::kKnown},
        {"recorded key differs", {"", ""}, false, kKeyB, kKeyA, TrustVerdict::kRefused},
        {"CA verified", {"", "/ca.pem"}, true, kKeyB, kKeyA, TrustVerdict::kCertificateAuthority},
        {"CA not verified", {"", "/ca.pem"}, false, kKeyA, std::nullopt, TrustVerdict::kRefused},
        {"CA and pin both hold",
         {kKeyB, "/ca.pem"},
         true,
         kKeyA,
         std::nullopt,
         TrustVerdict::kRefused},
    };
    // A set pin decides alone, whatever is recorded. It still applies when a CA check passes, and
    // it is compared after normalizing, so a lowercase prefix and capital hex digits match. With
    // no pin, a passed CA check trusts the key even when another key is recorded, while a CA file
    // whose check failed refuses. With neither, the record decides. An empty key or a malformed
    // pin is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryKnownServers known;
        if (c.recorded) {
            known.keys["host:1"] = *c.recorded;
        }
        const TrustDecision decision =
            DecideServerTrust(c.settings, c.ca_verified, c.presented, &known, "host", 1);
        EXPECT_EQ(decision.verdict, c.verdict);
        // Recording is checked only for a first-use verdict: the presented key must then be stored
        // under the same host and port.
        if (c.verdict == TrustVerdict::kFirstUse) {
            EXPECT_EQ(known.keys["host:1"], c.presented);  // recorded for next time
        }
    }
}

TEST(ServerTrustTest, KnownServersFileKeepsOneKeyPerAddressAndPort) {
    test::TempDir dir;
    KnownServersFile file(dir / "state" / "known_servers");
    // Entries are keyed by both host and port: one host on two ports keeps two keys, and a host
    // name that is only a prefix of a stored one does not match.
    EXPECT_FALSE(file.Find("alerts", 15202));
    ASSERT_TRUE(file.Remember("alerts", 15202, kKeyA));
    ASSERT_TRUE(file.Remember("alerts", 15203, kKeyB));
    EXPECT_EQ(file.Find("alerts", 15202), kKeyA);
    EXPECT_EQ(file.Find("alerts", 15203), kKeyB);
    EXPECT_FALSE(file.Find("alert", 15202));
    // A line that is not an entry is appended, and so is an entry whose fingerprint is not well
    // formed. Find for that entry's address still returns nothing, so the malformed fingerprint is
    // never handed out.
    test::WriteFile(dir / "state" / "known_servers",
                    test::ReadFile(dir / "state" / "known_servers") + "garbage\nalerts:1 x\n");
    EXPECT_FALSE(file.Find("alerts", 1));
}

// Where the record lives: the user's own state folder, never a shared one another
// user could have written first (the account's home when the environment names none).
TEST(ServerTrustTest, KnownServersFileLivesInTheUsersOwnStateFolder) {
    // The account's home from the password database, expected when neither XDG_STATE_HOME nor HOME
    // is set.
    const std::string home = ::getpwuid(::geteuid())->pw_dir;
    struct Case {
        const char* what;
        std::optional<std::string> chosen, xdg, home;
        std::string expected;
    };
    // The order of precedence: VORNA_KNOWN_SERVERS is used as given. Otherwise an absolute
    // XDG_STATE_HOME gets vorna/known_servers appended. Otherwise HOME, and after it the account's
    // home, get .local/state/vorna/known_servers appended. A relative XDG_STATE_HOME falls through
    // to HOME.
    const Case cases[] = {
        {"chosen", "/srv/keys", "/x", "/h", "/srv/keys"},
        {"XDG_STATE_HOME", std::nullopt, "/x", "/h", "/x/vorna/known_servers"},
        {"relative XDG_STATE_HOME is ignored", std::nullopt, "x", "/h",
         "/h/.local/state/vorna/known_servers"},
        {"HOME", std::nullopt, std::nullopt, "/h", "/h/.local/state/vorna/known_servers"},
        {"the account's home", std::nullopt, std::nullopt, std::nullopt,
         home + "/.local/state/vorna/known_servers"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so each case's three variables are scoped to its own
        // iteration.
        test::ScopedEnv chosen("VORNA_KNOWN_SERVERS", c.chosen);
        test::ScopedEnv xdg("XDG_STATE_HOME", c.xdg);
        test::ScopedEnv home_env("HOME", c.home);
        EXPECT_EQ(KnownServersFile::DefaultPath(), c.expected) << c.what;
    }
}

TEST(ServerTrustTest, FingerprintIsOfTheKeyNotOfTheCertificate) {
    auto first = MakeSelfSignedIdentity("one", 1);
    ASSERT_TRUE(first);
    // The certificate's fingerprint is already in normalized form, and the key alone gives the
    // same value.
    const std::string fingerprint = CertificateKeyFingerprint(first->certificate.get());
    EXPECT_EQ(NormalizeFingerprint(fingerprint), fingerprint);
    EXPECT_EQ(KeyFingerprint(first->key.get()), fingerprint);
    // A renewed certificate over the same key keeps the pin.
    test::TempDir dir;
    // WriteIdentityFiles reports success with a false value, so ASSERT_FALSE checks that the files
    // were written.
    ASSERT_FALSE(WriteIdentityFiles(*first, dir / "k.pem", dir / "c.pem"));
    std::string error;
    auto read = ReadIdentityFiles(dir / "k.pem", dir / "c.pem", error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(CertificateKeyFingerprint(read->certificate.get()), fingerprint);
    // A key that does not belong to the certificate is refused.
    auto second = MakeSelfSignedIdentity("two", 1);
    ASSERT_FALSE(WriteIdentityFiles(*second, dir / "k2.pem", dir / "c2.pem"));
    // The second identity's key paired with the first certificate must fail to read, with an error
    // saying the key does not belong.
    EXPECT_FALSE(ReadIdentityFiles(dir / "k2.pem", dir / "c.pem", error));
    EXPECT_NE(error.find("does not belong"), std::string::npos) << error;
}

}  // namespace
}  // namespace vorna

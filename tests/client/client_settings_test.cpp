// The client's settings in the store and their public copy for the console.
#include "client/connection/client_settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <vector>

#include "client/connection/machine_settings.hpp"
#include "client/connection/published_settings.hpp"
#include "tests/support/recording_notifier.hpp"
#include "tests/support/test_support.hpp"

namespace vorna::client {
namespace {

using test::TempDir;

// Each test gets its own temporary directory and a store file inside it. Key() reopens the client
// key on every call. Load() builds a new ClientSettingsStore each time, sharing the fixture's
// notifier and trace.
class ClientSettingsTest : public ::testing::Test {
  protected:
    TempDir dir_;
    // This initialiser reads dir_, so dir_ must stay declared above store_, because members are
    // built in declaration order.
    std::shared_ptr<platform::RegistryStore> store_ =
        platform::RegistryStore::Open(dir_.Path() / "store.db");
    platform::RegistryKey Key() { return *store_->OpenKey(platform::kClientKey); }
    ClientSettings Load() {
        return ClientSettingsStore(*store_, notifier_, trace_).LoadClientSettings();
    }

    test::RecordingNotifier notifier_;
    std::ostringstream trace_;
};

// Absent values fall back to defaults: an empty name and port 50911. A port that does not parse at
// all gives 0, not the default. Leading digits are kept, so "4711x" reads as 4711. A stored
// terminator is dropped, and a 300-character name is cut to 254.
TEST_F(ClientSettingsTest, ValuesAndTheirDefaults) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> values;
        std::string server_name;
        int port;
    };
    const std::vector<Case> cases = {
        {"nothing stored", {}, "", 50911},
        {"both stored",
         {{"ServerName1", "alerts.example"}, {"ServerPort1", "15202"}},
         "alerts.example",
         15202},
        {"port not a number", {{"ServerPort1", "abc"}}, "", 0},
        {"port with trailing text", {{"ServerPort1", "4711x"}}, "", 4711},
        {"name stored with its terminator",
         {{"ServerName1", std::string("srv\0", 4)}},
         "srv",
         50911},
        {"name longer than 254",
         {{"ServerName1", std::string(300, 'h')}},
         std::string(254, 'h'),
         50911},
    };
    for (const auto& c : cases) {
        // Both values are cleared before each case so one case's values cannot leak into the next.
        Key().DeleteValue("ServerName1");
        Key().DeleteValue("ServerPort1");
        for (const auto& [name, value] : c.values) {
            Key().Write(name, value);
        }
        const ClientSettings settings = Load();
        EXPECT_EQ(settings.server_name, c.server_name) << c.what;
        EXPECT_EQ(settings.server_port, c.port) << c.what;
    }
    // None of these inputs, including the unparsable port, raises a user notification.
    EXPECT_EQ(notifier_.Count(), 0u);
}

// The first load has no GUID, so it creates one and stores exactly 32 bytes, with no terminator.
// It also traces the GUID between CRLFs. A second load returns the same GUID.
TEST_F(ClientSettingsTest, IdentityIsCreatedOnceStoredWithoutTerminatorAndKept) {
    const ClientSettings first = Load();
    EXPECT_TRUE(IsClientGuid(first.guid)) << first.guid;
    EXPECT_EQ(Key().QuerySize("GUID"), 32u);
    EXPECT_NE(trace_.str().find("\r\n GUID: " + first.guid + "\r\n"), std::string::npos);
    EXPECT_EQ(Load().guid, first.guid);
}

// The cases run in order against one store, and each compares with the GUID stored before it.
// Keeping with no force returns 0 and leaves both copies alone. Not keeping returns 1 and writes a
// new GUID. Force overrides keep and also replaces it.
TEST_F(ClientSettingsTest, InstallKeepsOrReplacesTheIdentity) {
    const std::string stored = Load().guid;
    struct Case {
        const char* what;
        bool keep;
        bool force;
        int result;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"-install -nonewguid", true, false, 0, true},
        {"-install", false, false, 1, false},
        {"first start without GUID (force)", true, true, 1, false},
    };
    for (const auto& c : cases) {
        const std::string before = *Key().Read("GUID");
        ClientSettingsStore settings_store(*store_, notifier_, trace_);
        settings_store.SetKeepExistingGuid(c.keep);
        ClientSettings settings;
        settings.guid = "untouched";
        EXPECT_EQ(settings_store.CreateClientGuid(c.force, settings), c.result) << c.what;
        if (c.kept) {
            EXPECT_EQ(settings.guid, "untouched") << c.what;
            EXPECT_EQ(*Key().Read("GUID"), before) << c.what;
        } else {
            EXPECT_TRUE(IsClientGuid(settings.guid)) << c.what;
            EXPECT_NE(settings.guid, before) << c.what;
            EXPECT_EQ(*Key().Read("GUID"), settings.guid) << c.what;
        }
    }
    // Both replacing cases ran, so the stored GUID is no longer the one the first load created.
    EXPECT_NE(*Key().Read("GUID"), stored);
}

TEST(ClientGuidTest, FieldsInOrderLowercase) {
    // The bytes run 0xa0 to 0xaf, so the expected text is those 16 bytes as lowercase hex digits,
    // in order, with no separators.
    std::array<unsigned char, 16> bits{};
    for (unsigned i = 0; i < bits.size(); ++i) {
        bits[i] = static_cast<unsigned char>(0xa0 + i);
    }
    EXPECT_EQ(FormatClientGuid(bits), "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
    EXPECT_NE(*NewClientGuid(), *NewClientGuid());
    // Only the bare lowercase form counts: uppercase and the braced, dashed form are rejected.
    EXPECT_FALSE(IsClientGuid("A0A1A2A3A4A5A6A7A8A9AAABACADAEAF"));
    EXPECT_FALSE(IsClientGuid("{a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf}"));
}

TEST(PublishedSettingsTest, RoundTripAndUntrustedText) {
    TempDir dir;
    const auto path = dir / "etc" / "client.conf";
    // Fields in order: server name, port, GUID, server fingerprint, CA file path, enrolment token.
    const ClientSettings settings{"alerts.example",
                                  15202,
                                  "0123456789abcdef0123456789abcdef",
                                  "SHA256:" + std::string(64, 'a'),
                                  "/etc/ssl/org-ca.pem",
                                  "token-never-published"};
    ASSERT_TRUE(PublishClientSettings(settings, path));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The public copy must be readable by everyone but writable only by its owner.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    const auto read = ReadPublishedSettings(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->server_name, settings.server_name);
    EXPECT_EQ(read->server_port, settings.server_port);
    EXPECT_EQ(read->guid, settings.guid);
    EXPECT_EQ(read->server_fingerprint, settings.server_fingerprint);
    EXPECT_EQ(read->server_ca_file, settings.server_ca_file);
    // The file is for every user: an enrolment token never goes there.
    EXPECT_EQ(test::ReadFile(path).find("token-never-published"), std::string::npos);
    EXPECT_EQ(read->enrol_token, "");

    struct Case {
        const char* what;
        std::string text;
        bool parsed;
        std::string server_name;
    };
    // A GUID line is required for a parse to succeed. Control characters are removed from values:
    // "a\x01\x1b[2Jb\r" keeps only "a[2Jb". Lines without a recognised key are skipped.
    const std::vector<Case> cases = {
        {"no GUID line", "ServerName1=a\nServerPort1=1\n", false, ""},
        {"control characters dropped", "GUID=g\nServerName1=a\x01\x1b[2Jb\r\n", true, "a[2Jb"},
        {"long name cut", "GUID=g\nServerName1=" + std::string(5000, 'n'), true,
         std::string(254, 'n')},
        {"garbage lines ignored", "junk\n=\n#GUID=x\nGUID=g\n", true, ""},
    };
    for (const auto& c : cases) {
        const auto parsed = ParsePublishedSettings(c.text);
        EXPECT_EQ(parsed.has_value(), c.parsed) << c.what;
        if (parsed) {
            EXPECT_EQ(parsed->server_name, c.server_name) << c.what;
        }
    }

    // Writable by others: somebody else could have put it there.
    chmod(path.c_str(), 0666);
    // After the chmod the copy is group- and world-writable and is refused. A missing file is
    // refused as well.
    EXPECT_FALSE(ReadPublishedSettings(path));
    EXPECT_FALSE(ReadPublishedSettings(dir / "missing.conf"));
}

// Both environment variables point into the temporary directory. A non-root load fails before
// anything is published, while a root load builds settings from the store. Once those are
// published, a non-root load reads the same GUID and the default port.
TEST(MachineSettingsTest, RootReadsTheStoreOthersThePublicCopy) {
    TempDir dir;
    test::ScopedEnv store("VORNA_STORE", (dir / "store.db").string());
    test::ScopedEnv conf("VORNA_CLIENT_CONF", (dir / "client.conf").string());
    test::RecordingNotifier notifier;
    std::ostringstream trace;
    EXPECT_FALSE(LoadMachineClientSettings(false, notifier, trace));
    const auto root = LoadMachineClientSettings(true, notifier, trace);
    ASSERT_TRUE(root);
    ASSERT_TRUE(PublishClientSettings(*root));
    const auto user = LoadMachineClientSettings(false, notifier, trace);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->guid, root->guid);
    EXPECT_EQ(user->server_port, 50911);
}

}  // namespace
}  // namespace vorna::client

/*
 * Tests ReadServerSettings, which fills a ServerSettings from four registry keys of a
 * RegistryStore kept in a temporary file, and the lower-level OpenSettingsKey and
 * ReadSettingValue. Each test stores values through the fixture, reads them back, and checks the
 * fields and the notices collected by a RecordingNotifier. A missing key raises one error notice
 * and leaves that key's settings at their defaults, while missing or empty values fall back
 * silently. Numbers are read as leading decimal text, a separate flag tells whether the port text
 * is a real port, and texts are cut to fixed lengths.
 */
#include "common/server_settings.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/recording_notifier.hpp"
#include "tests/support/test_support.hpp"

namespace vorna {
namespace {

using namespace std::string_literals;
using platform::DeleteKeyTree;
using platform::Notice;
using platform::RegistryStore;

// A freshly opened store already holds the settings keys without values, so reading it raises no
// notice; tests that need a missing key delete it first.
class ServerSettingsTest : public ::testing::Test {
  protected:
    // The key is created if absent. An ASSERT inside a helper returns only from the helper, so the
    // calling test goes on after a failed write, but the failure is recorded.
    void Write(std::string_view key, std::string_view name, std::string_view data) {
        auto opened = store_->CreateKey(key);
        ASSERT_TRUE(opened && opened->Write(name, data)) << key << " " << name;
    }

    test::TempDir dir_;
    // Declared after dir_, so the temporary directory exists when the store file is opened in it.
    std::shared_ptr<RegistryStore> store_ = RegistryStore::Open(dir_ / "store.db");
    test::RecordingNotifier notifier_;
};

// The defaults every test compares against: port 15202 and tickle time 900000, every other number
// 0 and every text empty.
void ExpectDefaults(const ServerSettings& s) {
    EXPECT_EQ(s.server_port, 15202);
    EXPECT_EQ(s.debug, 0);
    EXPECT_EQ(s.sender_username, "");
    EXPECT_EQ(s.sender_password, "");
    EXPECT_EQ(s.tcp_tickle_time, 900000);
    EXPECT_EQ(s.enable_domain_authentication, 0);
    EXPECT_EQ(s.domain_security_group, "");
    EXPECT_EQ(s.domain_name, "");
    EXPECT_EQ(s.database.password, "");
    EXPECT_EQ(s.database.username, "");
    EXPECT_EQ(s.database.table_name, "");
    EXPECT_EQ(s.database.database_name, "");
    EXPECT_EQ(s.database.server_address, "");
    EXPECT_EQ(s.database.server_port, 0);
    EXPECT_EQ(s.database.dsn, "");
    EXPECT_EQ(s.database.database_type, "");
    EXPECT_EQ(s.smtp.server_address, "");
    EXPECT_EQ(s.smtp.from_address, "");
    EXPECT_EQ(s.smtp.subject_line, "");
    EXPECT_EQ(s.text_file.enable_text_file_output, 0);
    EXPECT_EQ(s.text_file.credentials_required, 0);
    EXPECT_EQ(s.text_file.file_path, "");
    EXPECT_EQ(s.text_file.domain, "");
    EXPECT_EQ(s.text_file.username, "");
    EXPECT_EQ(s.text_file.password, "");
}

// Deleting the whole Software tree removes all four settings keys, so each gives its own identical
// "will now exit" notice. Reading still returns a complete set of defaults rather than failing.
TEST_F(ServerSettingsTest, EmptyRegistryGivesDefaultsAfterFourNotices) {
    ASSERT_TRUE(DeleteKeyTree(store_->Root(), "Software"));
    const auto settings = ReadServerSettings(*store_, notifier_);
    ExpectDefaults(settings);
    ASSERT_EQ(notifier_.Count(), 4u);
    for (const auto& notice : notifier_.All()) {
        EXPECT_EQ(notice.caption, "Tarvel Software");
        EXPECT_EQ(notice.text,
                  "Error reading program settings from the registry.\r\n\r\nThe program will "
                  "now exit.");
        EXPECT_EQ(notice.icon, platform::NoticeIcon::Error);
    }
}

TEST_F(ServerSettingsTest, KeysWithoutValuesGiveDefaultsSilently) {
    ExpectDefaults(ReadServerSettings(*store_, notifier_));
    EXPECT_EQ(notifier_.Count(), 0u);
}

// Only the SMTP key is removed; it lies under the server key, as the DeleteKeyTree call on the
// opened server key shows. The Subject Line written into it goes with it. Its one notice does not
// stop the other keys' values from being read.
TEST_F(ServerSettingsTest, OneMissingKeyLeavesOnlyItsSettingsAtDefaults) {
    Write(kServerSettingsKey, "Server Port", "16000");
    Write(kTextFileSettingsKey, "FilePath", "/srv/alerts");
    Write(kSmtpSettingsKey, "Subject Line", "Alert");
    ASSERT_TRUE(DeleteKeyTree(*store_->OpenKey(kServerSettingsKey), "SMTP"));

    const auto settings = ReadServerSettings(*store_, notifier_);
    EXPECT_EQ(notifier_.Count(), 1u);
    EXPECT_EQ(settings.server_port, 16000);
    EXPECT_EQ(settings.text_file.file_path, "/srv/alerts");
    EXPECT_EQ(settings.smtp.subject_line, "");
}

TEST_F(ServerSettingsTest, EveryValueReachesItsSetting) {
    // Half of them stored with a terminator, as some writers do: both read the same.
    int n = 0;
    auto write = [&](std::string_view key, std::string_view name, std::string text) {
        // The first value is stored plain, the second with a terminator, and so on in turn.
        Write(key, name, (n++ % 2) ? text + '\0' : text);
    };
    write(kServerSettingsKey, "Server Port", "16001");
    write(kServerSettingsKey, "Debug", "99");
    write(kServerSettingsKey, "SenderUsername", "sender");
    write(kServerSettingsKey, "SenderPassword", "pa ss");
    write(kServerSettingsKey, "TCP TickleTime", "30000");
    write(kServerSettingsKey, "EnableDomainAuthentication", "1");
    write(kServerSettingsKey, "DomainSecurityGroup", "VORNA Managers");
    write(kServerSettingsKey, "DomainName", "EXAMPLE");
    write(kDatabaseSettingsKey, "Password", "dbpass");
    write(kDatabaseSettingsKey, "Username", "dbuser");
    write(kDatabaseSettingsKey, "TableName", "addresses");
    write(kDatabaseSettingsKey, "DatabaseName", "alerts");
    write(kDatabaseSettingsKey, "ServerAddress", "db.example");
    write(kDatabaseSettingsKey, "ServerPort", "3306");
    write(kDatabaseSettingsKey, "DSN", "vorna-dsn");
    write(kDatabaseSettingsKey, "DatabaseType", "MySQL");
    write(kSmtpSettingsKey, "Server Address", "mail.example");
    write(kSmtpSettingsKey, "From Address", "vorna@example");
    write(kSmtpSettingsKey, "Subject Line", "Emergency");
    write(kTextFileSettingsKey, "EnableTextFileOutput", "1");
    write(kTextFileSettingsKey, "CredentialsRequired", "1");
    write(kTextFileSettingsKey, "FilePath", "/srv/alerts");
    write(kTextFileSettingsKey, "Domain", "FILES");
    write(kTextFileSettingsKey, "Username", "writer");
    write(kTextFileSettingsKey, "Password", "wpass");

    const auto s = ReadServerSettings(*store_, notifier_);
    EXPECT_EQ(notifier_.Count(), 0u);
    EXPECT_EQ(s.server_port, 16001);
    EXPECT_EQ(s.debug, 99);
    EXPECT_EQ(s.sender_username, "sender");
    EXPECT_EQ(s.sender_password, "pa ss");
    EXPECT_EQ(s.tcp_tickle_time, 30000);
    EXPECT_EQ(s.enable_domain_authentication, 1);
    EXPECT_EQ(s.domain_security_group, "VORNA Managers");
    EXPECT_EQ(s.domain_name, "EXAMPLE");
    EXPECT_EQ(s.database.password, "dbpass");
    EXPECT_EQ(s.database.username, "dbuser");
    EXPECT_EQ(s.database.table_name, "addresses");
    EXPECT_EQ(s.database.database_name, "alerts");
    EXPECT_EQ(s.database.server_address, "db.example");
    EXPECT_EQ(s.database.server_port, 3306);
    EXPECT_EQ(s.database.dsn, "vorna-dsn");
    EXPECT_EQ(s.database.database_type, "MySQL");
    EXPECT_EQ(s.smtp.server_address, "mail.example");
    EXPECT_EQ(s.smtp.from_address, "vorna@example");
    EXPECT_EQ(s.smtp.subject_line, "Emergency");
    EXPECT_EQ(s.text_file.enable_text_file_output, 1);
    EXPECT_EQ(s.text_file.credentials_required, 1);
    EXPECT_EQ(s.text_file.file_path, "/srv/alerts");
    EXPECT_EQ(s.text_file.domain, "FILES");
    EXPECT_EQ(s.text_file.username, "writer");
    EXPECT_EQ(s.text_file.password, "wpass");
}

// Each text field has its own limit: subject line and from address 254, file path 259 and security
// group 510. A longer text is cut to that length, and a stored terminator is not counted: 254
// letters plus '\0' come back as the 254 letters.
TEST_F(ServerSettingsTest, LongTextsAreCutToTheirFields) {
    Write(kSmtpSettingsKey, "Subject Line", std::string(300, 's'));
    Write(kSmtpSettingsKey, "From Address", std::string(254, 'f') + '\0');
    Write(kTextFileSettingsKey, "FilePath", std::string(300, 'p'));
    Write(kServerSettingsKey, "DomainSecurityGroup", std::string(600, 'g'));

    const auto s = ReadServerSettings(*store_, notifier_);
    EXPECT_EQ(s.smtp.subject_line, std::string(254, 's'));
    EXPECT_EQ(s.smtp.from_address, std::string(254, 'f'));
    EXPECT_EQ(s.text_file.file_path, std::string(259, 'p'));
    EXPECT_EQ(s.domain_security_group, std::string(510, 'g'));
}

TEST_F(ServerSettingsTest, NumbersReadAsLeadingDecimalText) {
    struct Case {
        std::string stored;
        int port;
    };
    // Blanks are skipped, then an optional sign and the digits up to the first other byte are
    // read. No digits gives 0, as in "abc", and "0x3B00" stops after its "0". An empty text, with
    // or without its terminator, keeps the default 15202 instead of becoming 0.
    const Case cases[] = {
        {"15300", 15300},    {"abc", 0},  // not decimal text
        {"0x3B00", 0},                    // not decimal either
        {" 42 tail", 42},                 // leading blanks, then digits up to the first other byte
        {"-1", -1},          {"0", 0},   {"", 15202},  // empty: the default stays
        {"\0"s, 15202},                                // empty with its terminator: the same
        {"15400\0"s, 15400},
    };
    // The same value is rewritten on each pass, so each read sees only that case's text, and none
    // of them raises a notice.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.stored));
        Write(kServerSettingsKey, "Server Port", c.stored);
        EXPECT_EQ(ReadServerSettings(*store_, notifier_).server_port, c.port);
    }
    EXPECT_EQ(notifier_.Count(), 0u);
}

// The server refuses to start on a port text that is no port instead of listening
// wherever its leading digits (or none: a random port) point.
TEST_F(ServerSettingsTest, PortTextMustBeAPortNumber) {
    struct Case {
        std::string stored;
        bool valid;
    };
    // The whole text must be a port: blanks around it are allowed, "0" and "65535" are the ends of
    // the range, and empty counts as valid. Inner blanks, trailing words, a sign, hexadecimal and
    // 65536 are refused, and so is "0000015202" although its value is the default port.
    const Case cases[] = {
        {"15300", true},  {" 15300 ", true},   {"0", true},       {"65535", true},
        {"", true},       {"abc", false},      {"65536", false},  {"-1", false},
        {"80 80", false}, {" 42 tail", false}, {"0x3B00", false}, {"0000015202", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.stored));
        Write(kServerSettingsKey, "Server Port", c.stored);
        EXPECT_EQ(ReadServerSettings(*store_, notifier_).server_port_valid, c.valid);
    }
}

// An empty value, with or without a terminator, counts as unset: the default stays and no notice
// is raised.
TEST_F(ServerSettingsTest, EmptyTextKeepsItsDefault) {
    Write(kSmtpSettingsKey, "Subject Line", "");
    Write(kTextFileSettingsKey, "FilePath", "\0"s);
    const auto s = ReadServerSettings(*store_, notifier_);
    EXPECT_EQ(s.smtp.subject_line, "");
    EXPECT_EQ(s.text_file.file_path, "");
    EXPECT_EQ(notifier_.Count(), 0u);
}

TEST_F(ServerSettingsTest, ReadSettingValueReportsOnlyWhenAsked) {
    Write(platform::kClientKey, "Server", "alerts.example\0"s);
    Write(platform::kClientKey, "Empty", "");
    const auto key = OpenSettingsKey(*store_, platform::kClientKey, notifier_);
    ASSERT_TRUE(key);

    // Value names are matched regardless of case ("server" finds "Server"), and the stored
    // terminator is dropped from the result.
    EXPECT_EQ(ReadSettingValue(*key, "server", true, notifier_), "alerts.example");
    EXPECT_EQ(ReadSettingValue(*key, "Empty", true, notifier_), "");
    // With the flag off, a missing value gives an empty result and no notice. With it on, as
    // below, the same lookup raises the "may not work correctly" notice.
    EXPECT_FALSE(ReadSettingValue(*key, "Missing", false, notifier_));
    EXPECT_EQ(notifier_.Count(), 0u);

    EXPECT_FALSE(ReadSettingValue(*key, "Missing", true, notifier_));
    ASSERT_EQ(notifier_.Count(), 1u);
    EXPECT_EQ(notifier_.All()[0].caption, "Tarvel Software");
    EXPECT_EQ(notifier_.All()[0].text,
              "Error reading program settings from the registry.\r\n\r\nThe program may not "
              "work correctly and exit.");
    EXPECT_EQ(notifier_.All()[0].icon, platform::NoticeIcon::Error);
}

// A missing key gives an empty result and exactly one notice, with the kRegistryErrorNoticeText
// text.
TEST_F(ServerSettingsTest, OpenSettingsKeyRaisesTheNoticeForAMissingKey) {
    EXPECT_TRUE(OpenSettingsKey(*store_, kServerSettingsKey, notifier_));
    EXPECT_EQ(notifier_.Count(), 0u);
    EXPECT_FALSE(OpenSettingsKey(*store_, "Software\\Missing", notifier_));
    ASSERT_EQ(notifier_.Count(), 1u);
    EXPECT_EQ(notifier_.All()[0].text, kRegistryErrorNoticeText);
}

}  // namespace
}  // namespace vorna

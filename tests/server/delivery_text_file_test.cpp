/*
 * Tests the alert text file in two layers. FormatTextFileContent's text is checked against a fixed
 * time. TextFileThread writes CurrentAlert.txt into a temporary folder, reports through a
 * RecordingNotifier, and asks an injected account check that records every user and password it is
 * given. The cases cover success in both modes, each failure's result and notice, replacement of
 * the file rather than rewriting it, refusal of a planted link, and, when run as root, writing
 * under another account's identity.
 */
#include <gtest/gtest.h>

#include "platform/file_as_account.hpp"
#include "server/core/trace.hpp"
#include "server/delivery/text_file_output.hpp"
#include "tests/server/delivery_peers.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace vorna::test::delivery {
namespace {

using server::DeliveryMode;
using server::TextFileResult;

// tm counts years from 1900 and months from 0, so At(2026, 12, 5, ...) sets tm_year 126 and tm_mon
// 11. The value-initialized tm leaves every other field zero.
std::tm At(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(DeliveryTextFileContent, TextEmptyLineAndLocalStamp) {
    // A fixed moment lets the expected text spell the stamp: 2026-12-05 14:05:09 in broadcast
    // form, and 20261205140509 in the test line.
    const std::tm when = At(2026, 12, 5, 14, 5, 9);
    // 1023 characters survive whole, and the "tail" case shows that characters past them are
    // dropped.
    const std::string long_text(1023, 'x');
    struct Case {
        DeliveryMode mode;
        std::string body;
        std::string content;
    };
    for (const Case& c : {
             // A broadcast is the body, an empty line and the local stamp, each ended by CRLF.
             // Test mode ignores the body.
             Case{DeliveryMode::Broadcast, "Fire in hall B",
                  "Fire in hall B\r\n\r\n2026-12-05 14:05:09\r\n"},
             // The clear command has no text: the file is emptied.
             Case{DeliveryMode::Broadcast, "", ""},
             // The whole kept alert text, not only the first 254 characters.
             Case{DeliveryMode::Broadcast, long_text,
                  long_text + "\r\n\r\n2026-12-05 14:05:09\r\n"},
             Case{DeliveryMode::Broadcast, long_text + "tail",
                  long_text + "\r\n\r\n2026-12-05 14:05:09\r\n"},
             Case{DeliveryMode::Test, "", "Test from VORNA Configurator - 20261205140509\r\n"},
             Case{DeliveryMode::Test, "Fire", "Test from VORNA Configurator - 20261205140509\r\n"},
         }) {
        // Only the first 20 characters are streamed, so a failure on the long body stays readable.
        EXPECT_EQ(server::FormatTextFileContent(c.mode, c.body, when), c.content)
            << c.body.substr(0, 20);
    }
}

// Each test gets a fresh folder, a trace at level 99 captured in trace_out, a notifier, and an
// account check whose calls can be inspected afterwards.
class DeliveryTextFile : public ::testing::Test {
  protected:
    // Only the enable flag and path are set, so credentials stay off, which is why the check is
    // never called in the plain cases.
    TextFileSettings Settings(const std::filesystem::path& folder) {
        TextFileSettings settings;
        settings.enable_text_file_output = 1;
        settings.file_path = folder.string();
        return settings;
    }

    TextFileResult Write(DeliveryMode mode, const std::string& body,
                         const TextFileSettings& settings) {
        // Passes the fixture's own notifier, trace and check so that each test can inspect what
        // the writer did with them.
        return server::TextFileThread(mode, body, settings, notices, trace, check);
    }

    std::filesystem::path File() const { return folder.Path() / "CurrentAlert.txt"; }

    TempDir folder;
    std::ostringstream trace_out;
    server::Trace trace{99, trace_out};
    RecordingNotifier notices;
    std::vector<std::string> checked;  // "user/password" of every account check
    // Any user passes as long as the password is "right"; every call is recorded first.
    server::AccountCheck check = [this](const std::string& user, const std::string& password) {
        checked.push_back(user + "/" + password);
        return password == "right";
    };
};

TEST_F(DeliveryTextFile, WritesTheAlertReplacingTheLastOne) {
    // The old content is longer than the new alert, so a leftover tail of it would break the exact
    // match below.
    WriteFile(File(), std::string(5000, 'o'));
    EXPECT_EQ(Write(DeliveryMode::Broadcast, "Evacuate\r\nnow", Settings(folder.Path())),
              TextFileResult::Written);
    // A regex is used because this stamp comes from the real clock.
    EXPECT_TRUE(std::regex_match(
        ReadFile(File()),
        std::regex("Evacuate\r\nnow\r\n\r\n\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\r\n")));
    // A successful broadcast is silent; only test mode reports success.
    EXPECT_EQ(notices.Count(), 0u);

    // The clear command leaves a file of size zero rather than removing it.
    EXPECT_EQ(Write(DeliveryMode::Broadcast, "", Settings(folder.Path())), TextFileResult::Written);
    EXPECT_EQ(std::filesystem::file_size(File()), 0u);
    EXPECT_TRUE(checked.empty());  // no account without "CredentialsRequired"
}

TEST_F(DeliveryTextFile, TestModeWritesTheTestLineAndReportsSuccess) {
    // Test mode reports success with an information notice captioned after the output.
    EXPECT_EQ(Write(DeliveryMode::Test, "", Settings(folder.Path())), TextFileResult::Written);
    EXPECT_TRUE(std::regex_match(ReadFile(File()),
                                 std::regex("Test from VORNA Configurator - \\d{14}\r\n")));
    ASSERT_EQ(notices.Count(), 1u);
    EXPECT_EQ(notices.All()[0].caption, "Success: TestFile");
    EXPECT_EQ(notices.All()[0].text, "Success!");
    EXPECT_EQ(notices.All()[0].icon, platform::NoticeIcon::Information);
}

TEST_F(DeliveryTextFile, FailuresRaiseTheirNoticeAndWriteNothing) {
    const std::string create_text =
        "CreateFile() failed.  Please verify that your file path, username, and password are "
        "valid for access to this resource.";
    const std::string logon_text =
        "LogonUser() failed.  Please verify that you username and password are valid for access "
        "to this resource.";
    const std::string impersonate_text =
        "ImpersonateLoggedOnUser() failed.  Please verify that you username and password are "
        "valid for access to this resource.";

    TextFileSettings missing_folder = Settings(folder / "no-such-folder");
    // An empty path fails at creation just like a folder that does not exist.
    TextFileSettings no_folder = Settings("");
    TextFileSettings wrong_password = Settings(folder.Path());
    wrong_password.credentials_required = 1;
    wrong_password.username = "nobody";
    wrong_password.password = "wrong";
    // This account passes the password check, so it shows the failure that comes after logon:
    // taking the account's identity fails, and the result is ImpersonationFailed.
    TextFileSettings unknown_account = wrong_password;
    unknown_account.username = "no-such-account-here";
    unknown_account.password = "right";

    struct Case {
        const char* name;
        TextFileSettings settings;
        TextFileResult result;
        std::string caption;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"missing folder", missing_folder, TextFileResult::CreateFailed, "CreateFile() Error",
         create_text},
        {"no folder", no_folder, TextFileResult::CreateFailed, "CreateFile() Error", create_text},
        {"wrong password", wrong_password, TextFileResult::LogonFailed, "LogonUser() Error",
         logon_text},
        {"unknown account", unknown_account, TextFileResult::ImpersonationFailed,
         "ImpersonateLoggedOnUser() Error", impersonate_text},
    };
    // Both modes must give the same result and the same single notice for each failure.
    for (DeliveryMode mode : {DeliveryMode::Broadcast, DeliveryMode::Test}) {
        for (const Case& c : cases) {
            // A fresh notifier for each call makes the count of exactly one notice per case
            // checkable.
            RecordingNotifier seen;
            EXPECT_EQ(server::TextFileThread(mode, "Fire", c.settings, seen, trace, check),
                      c.result)
                << c.name;
            ASSERT_EQ(seen.Count(), 1u) << c.name;
            EXPECT_EQ(seen.All()[0].caption, c.caption) << c.name;
            EXPECT_EQ(seen.All()[0].text, c.text) << c.name;
            EXPECT_EQ(seen.All()[0].icon, platform::NoticeIcon::Error) << c.name;
        }
    }
    // No failing case created the file, and none created the missing folder either.
    EXPECT_FALSE(std::filesystem::exists(File()));
    EXPECT_FALSE(std::filesystem::exists(folder / "no-such-folder"));
    // The first check recorded is the wrong-password case in broadcast mode, which shows that the
    // configured user and password reach the check unchanged.
    EXPECT_EQ(checked.front(), "nobody/wrong");
}

// The file is replaced, never rewritten in place: a reader holding the old file keeps
// reading it whole, and a link planted where the file goes is refused, its target kept.
TEST_F(DeliveryTextFile, ReplacesTheFileAndRefusesLinks) {
    WriteFile(File(), "old alert\r\n");
    // The reader opens the old file before the write, so it holds the replaced file.
    std::ifstream reader(File(), std::ios::binary);
    EXPECT_EQ(Write(DeliveryMode::Broadcast, "Fire", Settings(folder.Path())),
              TextFileResult::Written);
    // The reader still gets the old content whole after the new file has taken the name.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "old alert\r\n");
    EXPECT_TRUE(ReadFile(File()).starts_with("Fire\r\n\r\n"));

    const auto victim = folder / "victim";
    WriteFile(victim, "keep me");
    std::filesystem::remove(File());
    // The link sits exactly where the file goes and points at a file that must not change.
    std::filesystem::create_symlink(victim, File());
    EXPECT_EQ(Write(DeliveryMode::Broadcast, "Fire", Settings(folder.Path())),
              TextFileResult::CreateFailed);
    EXPECT_EQ(ReadFile(victim), "keep me");
    EXPECT_TRUE(std::filesystem::is_symlink(File()));
    ASSERT_EQ(notices.Count(), 1u);
    EXPECT_EQ(notices.All()[0].caption, "CreateFile() Error");
    // No temporary file is left behind, whatever happened.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        ++entries;
    }
    // The victim and the link are the only entries left in the folder.
    EXPECT_EQ(entries, 2u);
}

// The file is written with the account's identity, not the server's: a folder only the
// server's account may write refuses it, an open one gets a file the account owns.
TEST_F(DeliveryTextFile, CredentialsWriteAsTheAccount) {
    // The identity switch is only checked when the test runs as root.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "taking another account's identity needs root";
    }
    const auto nobody = platform::LookUpAccount("nobody");
    ASSERT_TRUE(nobody.has_value());

    TextFileSettings settings = Settings(folder.Path());
    settings.credentials_required = 1;
    settings.username = "nobody";
    settings.password = "right";

    // With 0755, only the folder's owner may create entries, so writing as nobody fails at
    // creation.
    std::filesystem::permissions(folder.Path(), std::filesystem::perms(0755));
    EXPECT_EQ(Write(DeliveryMode::Broadcast, "Fire", settings), TextFileResult::CreateFailed);
    EXPECT_FALSE(std::filesystem::exists(File()));

    std::filesystem::permissions(folder.Path(), std::filesystem::perms(0777));
    EXPECT_EQ(Write(DeliveryMode::Broadcast, "Fire", settings), TextFileResult::Written);
    struct stat info {};
    ASSERT_EQ(::stat(File().c_str(), &info), 0);
    // The file's owner is nobody's uid, which shows it was created under that identity.
    EXPECT_EQ(info.st_uid, nobody->uid);
    EXPECT_TRUE(ReadFile(File()).starts_with("Fire\r\n\r\n"));
    // There is one account check per write, and both writes checked it.
    EXPECT_EQ(checked, (std::vector<std::string>{"nobody/right", "nobody/right"}));
    // The server itself kept its identity.
    EXPECT_EQ(::geteuid(), 0u);
}

}  // namespace
}  // namespace vorna::test::delivery

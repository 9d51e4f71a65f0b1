/*
 * Writes the alert text file. TextFileThread checks the optional account, builds the bytes with
 * FormatTextFileContent from the local time, and hands them to platform::WriteWholeFile together
 * with the looked-up account ids. Each failure maps to a TextFileResult and goes through Fail,
 * which traces the detail and shows the matching notice. PamAccountCheck supplies the password
 * check against the PAM service.
 */
#include "server/delivery/text_file_output.hpp"

#include "platform/calendar.hpp"
#include "platform/file_as_account.hpp"
#include "platform/logon.hpp"
#include "protocol/protocol_tags.hpp"
#include "server/core/manager_authenticator.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>

namespace vorna::server {
namespace {

constexpr std::string_view kPamService = "vorna";

const platform::Notice kLogonFailed{
    "LogonUser() Error",
    "LogonUser() failed.  Please verify that you username and password are valid for access "
    "to this resource.",
    platform::NoticeIcon::Error};
const platform::Notice kImpersonationFailed{
    "ImpersonateLoggedOnUser() Error",
    "ImpersonateLoggedOnUser() failed.  Please verify that you username and password are valid "
    "for access to this resource.",
    platform::NoticeIcon::Error};
const platform::Notice kCreateFailed{
    "CreateFile() Error",
    "CreateFile() failed.  Please verify that your file path, username, and password are valid "
    "for access to this resource.",
    platform::NoticeIcon::Error};
const platform::Notice kWriteFailed{
    "WriteFile() Error",
    "WriteFile() failed.  Please verify that your file path, username, and password are valid "
    "for access to this resource.",
    platform::NoticeIcon::Error};
const platform::Notice kTestSucceeded{"Success: TestFile", "Success!",
                                      platform::NoticeIcon::Information};

// Traces the caption with the detail, shows the notice and returns the given result, so a caller
// can fail in one return statement.
TextFileResult Fail(TextFileResult result, const platform::Notice& notice,
                    platform::Notifier& notifier, const Trace& trace, std::string_view detail) {
    trace(kTraceBasic, notice.caption, ": ", detail, "\n");
    notifier.Show(notice);
    return result;
}

}  // namespace

// Any result other than Success, including errors of the check itself, counts as a refused
// password.
AccountCheck PamAccountCheck() {
    return [](const std::string& user, const std::string& password) {
        return platform::VerifyPassword(std::string(kPamService), user, password).result ==
               platform::LogonResult::Success;
    };
}

std::string FormatTextFileContent(DeliveryMode mode, std::string_view alert_body,
                                  const std::tm& t) {
    char stamp[96];
    // The test case comes before the empty-body check, so test mode writes its line even with no
    // alert text.
    if (mode == DeliveryMode::Test) {
        const int n = std::snprintf(
            stamp, sizeof stamp, "Test from VORNA Configurator - %04d%02d%02d%02d%02d%02d\r\n",
            t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
        // n is the count snprintf reports written; the 96-byte stamp holds the 47-character test
        // line.
        return std::string(stamp, static_cast<std::size_t>(n));
    }
    if (alert_body.empty()) {
        return {};
    }
    const int n =
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d\r\n", t.tm_year + 1900,
                      t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    // The body is cut at protocol::kAlertBodyWidth characters, then a blank line and the time line
    // follow, giving "text\r\n\r\nYYYY-MM-DD hh:mm:ss\r\n".
    std::string content(alert_body.substr(0, protocol::kAlertBodyWidth));
    content += "\r\n\r\n";
    content.append(stamp, static_cast<std::size_t>(n));
    return content;
}

TextFileResult TextFileThread(DeliveryMode mode, std::string_view alert_body,
                              const vorna::TextFileSettings& settings, platform::Notifier& notifier,
                              const Trace& trace, const AccountCheck& account_check) {
    std::optional<platform::AccountIds> account;
    // Any nonzero value requires an account. An empty user or password, or no check function at
    // all, fails as LogonFailed before the check is called.
    if (settings.credentials_required != 0) {
        const std::string user = QualifiedUserName(settings.username, settings.domain);
        if (user.empty() || settings.password.empty() || !account_check ||
            !account_check(user, settings.password)) {
            return Fail(TextFileResult::LogonFailed, kLogonFailed, notifier, trace, user);
        }
        // An account the password check accepts may still be unknown to the name service; that
        // case is reported as an impersonation failure, not a logon failure.
        account = platform::LookUpAccount(user);
        if (!account) {
            return Fail(TextFileResult::ImpersonationFailed, kImpersonationFailed, notifier, trace,
                        user + " is not known to the name service");
        }
    }

    // Without a folder the name would land in whatever the working directory is.
    if (settings.file_path.empty()) {
        return Fail(TextFileResult::CreateFailed, kCreateFailed, notifier, trace,
                    "no \"FilePath\" is set");
    }
    // The file name is always kTextFileName inside the configured folder.
    const std::filesystem::path path = std::filesystem::path(settings.file_path) / kTextFileName;
    const std::string content = FormatTextFileContent(
        mode, alert_body, platform::LocalCalendar(std::chrono::system_clock::now()));
    trace(kTraceAll, "Writing ", content.size(), " bytes to ", path.string(), "\n");
    const platform::FileWriteOutcome outcome = platform::WriteWholeFile(path, content, account);
    // Every case except Written returns; the create and write failures add the path to the traced
    // detail.
    switch (outcome.result) {
        case platform::FileWriteResult::Written:
            break;
        case platform::FileWriteResult::IdentityFailed:
            return Fail(TextFileResult::ImpersonationFailed, kImpersonationFailed, notifier, trace,
                        outcome.detail);
        case platform::FileWriteResult::CreateFailed:
            return Fail(TextFileResult::CreateFailed, kCreateFailed, notifier, trace,
                        path.string() + ": " + outcome.detail);
        case platform::FileWriteResult::WriteFailed:
            return Fail(TextFileResult::WriteFailed, kWriteFailed, notifier, trace,
                        path.string() + ": " + outcome.detail);
    }
    // Success is shown only in test mode; broadcast writes stay silent.
    if (mode == DeliveryMode::Test) {
        notifier.Show(kTestSucceeded);
    }
    return TextFileResult::Written;
}

}  // namespace vorna::server

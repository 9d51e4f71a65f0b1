/*
 * Each delivery test builds a RecordingNotifier and a Trace that writes to standard output when
 * the settings' debug flag is set, calls the server routine in DeliveryMode::Test, and returns
 * what the notifier recorded. The domain test instead turns the result code of a single group
 * lookup into one notice.
 */
#include "configurator/connectivity_tests.hpp"

#include <iostream>

#include "configurator/recording_notifier.hpp"
#include "server/core/manager_authenticator.hpp"
#include "server/core/trace.hpp"
#include "server/delivery/alert_mail.hpp"
#include "server/delivery/email_broadcast.hpp"
#include "server/delivery/text_file_output.hpp"

namespace vorna::configurator {
namespace {

using server::DeliveryMode;

// Every domain test notice carries the same caption; only the text and icon vary.
platform::Notice DomainNotice(std::string text, platform::NoticeIcon icon) {
    return {std::string(kDomainTestCaption), std::move(text), icon};
}

}  // namespace

std::vector<platform::Notice> RunSmtpTest(const ServerSettings& settings,
                                          const std::string& recipient,
                                          std::chrono::milliseconds step_limit) {
    // The notifier collects what the server code would have shown, so the sheet can display it on
    // its own thread.
    RecordingNotifier notifier;
    const server::Trace trace(settings.debug, std::cout);
    const server::MailResult result = server::SendAlertMail(
        DeliveryMode::Test, recipient, settings.smtp, {}, notifier, trace, step_limit);
    auto notices = notifier.Take();
    // Only BadAddress adds a notice here; every other result relies on what the notifier recorded.
    if (result == server::MailResult::BadAddress) {
        // The dialogue never started, so the mail code said nothing.
        notices.push_back(
            {"E-mail Error",
             "\"" + recipient + "\" cannot be used as the recipient.  Enter one e-mail address.",
             platform::NoticeIcon::Error});
    }
    return notices;
}

std::vector<platform::Notice> RunDatabaseTest(const ServerSettings& settings) {
    RecordingNotifier notifier;
    const server::Trace trace(settings.debug, std::cout);
    server::EmailBroadcastThread(DeliveryMode::Test, {}, settings.database, settings.smtp, notifier,
                                 trace);
    // Whatever the broadcast routine reported through the notifier is returned as the test's
    // notices.
    return notifier.Take();
}

std::vector<platform::Notice> RunTextFileTest(const ServerSettings& settings) {
    RecordingNotifier notifier;
    const server::Trace trace(settings.debug, std::cout);
    server::TextFileThread(DeliveryMode::Test, {}, settings.text_file, notifier, trace,
                           server::PamAccountCheck());
    return notifier.Take();
}

platform::Notice RunDomainGroupTest(const ServerSettings& settings, const std::string& user) {
    const server::DomainGroupQuery query =
        server::QueryDomainGroup(settings.domain_name, user, settings.domain_security_group);
    // Success splits on whether the user is a member, an unknown user gets its own text, and any
    // other code is reported as a failed lookup.
    switch (query.code) {
        case server::kNerrSuccess:
            return query.member
                       ? DomainNotice("User specified is in the provided domain group.",
                                      platform::NoticeIcon::Information)
                       : DomainNotice("User specified is not in the provided domain group.",
                                      platform::NoticeIcon::Error);
        case server::kNerrUserNotFound:
            return DomainNotice("User specified was not found in the provided domain.",
                                platform::NoticeIcon::Error);
        default:
            return DomainNotice(
                "The groups of the user specified could not be looked up.  Check the domain "
                "settings and try again.",
                platform::NoticeIcon::Error);
    }
}

}  // namespace vorna::configurator

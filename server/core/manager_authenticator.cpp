/*
 * Decides a manager's logon in two stages. CheckLocal settles what needs no logon: empty
 * credentials, the configured sender account, and a disabled domain logon. Anything else goes to a
 * PAM password check, then a group lookup whose platform status becomes one of the NERR codes that
 * DescribeGroupQueryResult turns into record texts. Each decision except the empty-credentials
 * refusal writes exactly one record through Record. Record and TraceLine do nothing when their
 * sink is empty.
 */
#include "server/core/manager_authenticator.hpp"

#include "platform/groups.hpp"
#include "platform/logon.hpp"

#include <algorithm>
#include <utility>

namespace vorna::server {

// Linear search of the nine-entry table. An unknown code such as 1234 comes back as {1234, "",
// ""}, so the record carries empty texts rather than failing.
GroupQueryText DescribeGroupQueryResult(unsigned long code) {
    for (const GroupQueryText& entry : kGroupQueryTexts) {
        if (entry.code == code) {
            return entry;
        }
    }
    return {code, {}, {}};
}

std::string QualifiedUserName(std::string_view user, std::string_view domain) {
    if (domain.empty() || user.find_first_of("@\\") != std::string_view::npos) {
        return std::string(user);
    }
    std::string qualified(user);
    qualified += '@';
    qualified += domain;
    return qualified;
}

DomainGroupQuery QueryDomainGroup(std::string_view server, std::string_view user,
                                  std::string_view group) {
    DomainGroupQuery query;
    platform::UserGroups found = platform::GetUserGroups(QualifiedUserName(user, server));
    // Only these three statuses set a code; any other status leaves the default
    // kNerrInternalError, which also keeps `member` false.
    switch (found.status) {
        case platform::GroupLookupStatus::Ok:
            query.code = kNerrSuccess;
            break;
        case platform::GroupLookupStatus::UserNotFound:
            query.code = kNerrUserNotFound;
            break;
        case platform::GroupLookupStatus::InternalError:
            query.code = kNerrInternalError;
            break;
    }
    query.detail = std::move(found.detail);
    query.groups = std::move(found.names);
    // Exact, case-sensitive: "vornamanagers" is not "VornaManagers".
    query.member = query.code == kNerrSuccess && !group.empty() &&
                   std::find(query.groups.begin(), query.groups.end(), group) != query.groups.end();
    return query;
}

ManagerAuthenticator::ManagerAuthenticator(const ServerSettings& settings, EventSink event,
                                           TraceSink trace, std::string pam_service)
    : sender_username_(settings.sender_username),
      sender_password_(settings.sender_password),
      domain_name_(settings.domain_name),
      domain_security_group_(settings.domain_security_group),
      domain_authentication_enabled_(settings.enable_domain_authentication != 0),
      event_(std::move(event)),
      trace_(std::move(trace)),
      pam_service_(std::move(pam_service)) {}

bool ManagerAuthenticator::AuthenticateManager(const std::string& user, const std::string& password,
                                               std::string_view peer) const {
    // A value here is final and already recorded; only nullopt reaches the blocking PAM call
    // below.
    if (const std::optional<bool> local = CheckLocal(user, password, peer)) {
        return *local;
    }
    TraceLine("Attempting domain authentication...");
    const std::string account = QualifiedUserName(user, domain_name_);
    // Blocks for as long as PAM takes, seconds on a wrong password; any module texts are traced
    // even on success.
    platform::LogonOutcome logon = platform::VerifyPassword(pam_service_, account, password);
    for (const std::string& text : logon.module_texts) {
        TraceLine("PAM: " + text);
    }
    // A wrong password never reaches the group lookup. Its record names the configured domain and
    // "N/A" for the group.
    if (logon.result != platform::LogonResult::Success) {
        TraceLine("LogonUser() failed.");
        TraceLine(account + ": " + logon.detail);
        Record(false, peer, user, domain_name_, kNotApplicable, kLogonFailureResult,
               kLogonFailureDescription);
        return false;
    }
    // From here the group lookup decides and records the outcome, so a correct password alone does
    // not approve.
    return IsDomainGroupMember(domain_name_, user, peer);
}

std::optional<bool> ManagerAuthenticator::CheckLocal(const std::string& user,
                                                     const std::string& password,
                                                     std::string_view peer) const {
    // The dispatcher declines these itself; nothing is attempted or recorded for them.
    if (user.empty() || password.empty()) {
        TraceLine("Empty user name or password: declined.");
        return false;
    }
    // Empty configured credentials mean "no local account", never a match.
    if (!sender_username_.empty() && !sender_password_.empty() && user == sender_username_ &&
        password == sender_password_) {
        TraceLine("Logon local successful!");
        Record(true, peer, user, kNotApplicable, kNotApplicable, kLocalSuccessResult,
               kLocalSuccessDescription);
        return true;
    }
    if (!domain_authentication_enabled_) {
        TraceLine("Domain authentication is disabled.");
        Record(false, peer, user, kNotApplicable, kNotApplicable, kLogonFailureResult,
               kDomainDisabledDescription);
        return false;
    }
    return std::nullopt;
}

bool ManagerAuthenticator::IsDomainGroupMember(const std::string& server, const std::string& user,
                                               std::string_view peer) const {
    DomainGroupQuery query = QueryDomainGroup(server, user, domain_security_group_);
    GroupQueryText text = DescribeGroupQueryResult(query.code);
    // The NERR_Success text claims membership, so a logged-on non-member gets the not-a-member
    // texts instead.
    if (query.code == kNerrSuccess && !query.member) {
        text.name = kNotMemberResult;
        text.description = kNotMemberDescription;
    }
    // Approval needs both a successful query and membership; any query error declines.
    const bool approved = query.code == kNerrSuccess && query.member;
    // The record is written before the error return below, so lookup failures are recorded too,
    // with the texts their code maps to.
    Record(approved, peer, user, server, domain_security_group_, text.name, text.description);
    if (query.code != kNerrSuccess) {
        TraceLine("Duh! -- error " + std::to_string(query.code) + " (" + query.detail + ")");
        return false;
    }
    for (const std::string& group : query.groups) {
        TraceLine(group);
    }
    return query.member;
}

void ManagerAuthenticator::Record(bool approved, std::string_view peer, const std::string& user,
                                  std::string_view domain, std::string_view group,
                                  std::string_view result, std::string_view description) const {
    // Without an event sink the decision still stands; it just leaves no record.
    if (event_) {
        event_({.strings = {user, std::string(domain), std::string(group), std::string(result),
                            std::string(description)},
                .approved = approved,
                .peer = std::string(peer)});
    }
}

void ManagerAuthenticator::TraceLine(const std::string& line) const {
    if (trace_) {
        trace_(line);
    }
}

}  // namespace vorna::server

// Deciding a manager's or sender's authentication request: the locally configured
// sender credentials, or a domain logon through PAM by a member of the configured
// security group. Every decision is written as an event-log record.
#pragma once

#include "common/server_settings.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::server {

// Result codes of the group query, with the name and description the record carries.
struct GroupQueryText {
    unsigned long code;
    std::string_view name;
    std::string_view description;
};

inline constexpr unsigned long kNerrSuccess = 0;
inline constexpr unsigned long kNerrInternalError = 2140;
inline constexpr unsigned long kNerrUserNotFound = 2221;

inline constexpr std::array<GroupQueryText, 9> kGroupQueryTexts{{
    {0, "NERR_Success",
     "The user specified has authenticated successfully and is a member of the security group "
     "specified.  Access to the VORNA Server has been granted."},
    {5, "ERROR_ACCESS_DENIED",
     "The user does not have access rights to the requested information."},
    {8, "ERROR_NOT_ENOUGH_MEMORY", "Insufficient memory was available to complete the operation."},
    {53, "ERROR_BAD_NETPATH",
     "The network path was not found. This error is returned if the servername parameter could "
     "not be found."},
    {123, "ERROR_INVALID_NAME",
     "The name syntax is incorrect. This error is returned if the servername parameter has "
     "leading or trailing blanks or contains an illegal character. "},
    {124, "ERROR_INVALID_LEVEL",
     "The system call level is not correct. This error is returned if the level parameter was "
     "specified as a value other than 0 or 1."},
    {234, "ERROR_MORE_DATA",
     "More entries are available. Specify a large enough buffer to receive all entries."},
    {2140, "NERR_InternalError", "An internal error occurred."},
    {2221, "NERR_UserNotFound",
     "The user could not be found. This error is returned if the username could not be found."},
}};

// The name and description for a code; both empty for a code not in the table.
GroupQueryText DescribeGroupQueryResult(unsigned long code);

// Texts of the authentication record (user, domain, group, result, description).
inline constexpr std::string_view kNotApplicable = "N/A";
inline constexpr std::string_view kLocalSuccessResult = "Success";
inline constexpr std::string_view kLocalSuccessDescription = "Authentication successful.";
inline constexpr std::string_view kLogonFailureResult = "LOGON FAILURE";
inline constexpr std::string_view kLogonFailureDescription =
    "Domain authentication failed.  Please verify the username/password combination for the "
    "domain specified.";
// The credentials are not the local ones and no domain logon is allowed.
inline constexpr std::string_view kDomainDisabledDescription =
    "Local authentication failed and domain authentication is disabled.  Please verify the "
    "username/password combination.";
// Logged on, but not in the group: "NERR_Success" with its text would claim membership.
inline constexpr std::string_view kNotMemberResult = "NOT A GROUP MEMBER";
inline constexpr std::string_view kNotMemberDescription =
    "The user specified has authenticated successfully but is not a member of the security "
    "group specified.  Access to the VORNA Server has been denied.";

inline constexpr std::string_view kDefaultPamService = "vorna";

// The account name PAM and NSS are asked about. sssd and winbind both accept
// "user@domain", so a bare name is qualified with the domain; a name that already
// names its domain ("user@domain" or "DOMAIN\user") or an empty domain leaves it as is.
std::string QualifiedUserName(std::string_view user, std::string_view domain);

// What the group query found for an account.
struct DomainGroupQuery {
    unsigned long code = kNerrInternalError;  // a code of kGroupQueryTexts
    std::vector<std::string> groups;          // the account's group names when code is 0
    bool member = false;                      // one of them equals the wanted group exactly
    std::string detail;                       // what failed, for traces
};

// Looks up the groups of `user` (qualified with `server` as above) and whether
// `group` is among them; an empty `group` is never a member. Reentrant.
DomainGroupQuery QueryDomainGroup(std::string_view server, std::string_view user,
                                  std::string_view group);

class ManagerAuthenticator {
  public:
    // Receives the five insertion strings of the authentication record.
    using EventSink = std::function<void(const std::vector<std::string>& strings)>;
    // Receives one trace line, without a line end.
    using TraceSink = std::function<void(const std::string& line)>;

    // The sinks are called from the thread that calls AuthenticateManager, so they must
    // be safe to call from several threads when the authenticator is shared.
    // Takes SenderUsername, SenderPassword, DomainName, DomainSecurityGroup and
    // EnableDomainAuthentication from the settings.
    ManagerAuthenticator(const ServerSettings& settings, EventSink event, TraceSink trace,
                         std::string pam_service = std::string(kDefaultPamService));

    // True to approve. Blocks while PAM and the name service answer (seconds on a
    // wrong password), so the server calls it off its network thread. Holds no
    // mutable state: any number of threads may call it at once.
    bool AuthenticateManager(const std::string& user, const std::string& password) const;
    // The part decided without a logon, quick enough for the network thread: true for
    // the local credentials, false for empty ones or when no domain logon is allowed
    // (recorded as AuthenticateManager records them), nullopt when a logon must decide.
    std::optional<bool> CheckLocal(const std::string& user, const std::string& password) const;

    // True when the account `user` of domain `server` is in the DomainSecurityGroup;
    // writes the record of the decision.
    bool IsDomainGroupMember(const std::string& server, const std::string& user) const;

  private:
    void Record(const std::string& user, std::string_view domain, std::string_view group,
                std::string_view result, std::string_view description) const;
    void TraceLine(const std::string& line) const;

    const std::string sender_username_;
    const std::string sender_password_;
    const std::string domain_name_;
    const std::string domain_security_group_;
    const bool domain_authentication_enabled_;
    const EventSink event_;
    const TraceSink trace_;
    const std::string pam_service_;
};

}  // namespace vorna::server

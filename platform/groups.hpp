// The groups of an account as the name service switch knows them: local files, LDAP
// and Active Directory domains (sssd, winbind) alike.
#pragma once

#include <string>
#include <vector>

namespace vorna::platform {

enum class GroupLookupStatus { Ok, UserNotFound, InternalError };

struct UserGroups {
    GroupLookupStatus status = GroupLookupStatus::InternalError;
    // Primary group first, then the supplementary groups; ids without a name are left
    // out. Empty unless status is Ok.
    std::vector<std::string> names;
    // What failed, for traces; empty when status is Ok.
    std::string detail;
};

// Looks the account up and lists the names of its groups. Reentrant.
UserGroups GetUserGroups(const std::string& user);

}  // namespace vorna::platform

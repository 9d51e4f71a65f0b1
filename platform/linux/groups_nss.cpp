#include "platform/groups.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace vorna::platform {
namespace {

// Large directory groups list every member, so the record buffers grow on ERANGE up
// to this bound; more than that is treated as a broken answer.
constexpr std::size_t kMaxRecordBuffer = 64u << 20;
// Linux allows at most 65536 supplementary groups; a larger count is a broken answer.
constexpr int kMaxGroups = 65536 + 1;

std::size_t StartBuffer(int which) {
    long hint = sysconf(which);
    return hint > 0 ? static_cast<std::size_t>(hint) : 1024;
}

std::string ErrorText(const char* call, int error) {
    return std::string(call) + ": " + std::strerror(error);
}

bool IsNotFound(int error) {
    // getpwnam_r(3): these mean "no such entry" for some name services.
    return error == 0 || error == ENOENT || error == ESRCH || error == EBADF || error == EPERM;
}

struct PrimaryGroup {
    GroupLookupStatus status;
    gid_t gid = 0;
    std::string detail;
};

PrimaryGroup LookUpPrimaryGroup(const std::string& user) {
    std::vector<char> buffer(StartBuffer(_SC_GETPW_R_SIZE_MAX));
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        int error = getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < kMaxRecordBuffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (found != nullptr) {
            return {GroupLookupStatus::Ok, entry.pw_gid, {}};
        }
        if (IsNotFound(error)) {
            return {GroupLookupStatus::UserNotFound, 0, "getpwnam_r: no such user"};
        }
        return {GroupLookupStatus::InternalError, 0, ErrorText("getpwnam_r", error)};
    }
}

// The group ids of the user, primary first; nullopt when the list cannot be had.
std::optional<std::vector<gid_t>> ListGroupIds(const std::string& user, gid_t primary) {
    std::vector<gid_t> ids(16);
    for (;;) {
        int count = static_cast<int>(ids.size());
        if (getgrouplist(user.c_str(), primary, ids.data(), &count) >= 0) {
            if (count < 0 || static_cast<std::size_t>(count) > ids.size()) {
                return std::nullopt;
            }
            ids.resize(static_cast<std::size_t>(count));
            return ids;
        }
        // Too small: count now says how many there are (never trusted to shrink).
        std::size_t next = ids.size() * 2;
        if (count > 0 && static_cast<std::size_t>(count) > next) {
            next = static_cast<std::size_t>(count);
        }
        if (next > static_cast<std::size_t>(kMaxGroups)) {
            return std::nullopt;
        }
        ids.resize(next);
    }
}

struct GroupName {
    GroupLookupStatus status;  // UserNotFound here means "no group with that id"
    std::string name;
    std::string detail;
};

GroupName LookUpGroupName(gid_t gid, std::vector<char>& buffer) {
    for (;;) {
        group entry{};
        group* found = nullptr;
        int error = getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < kMaxRecordBuffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (found != nullptr) {
            return {GroupLookupStatus::Ok, entry.gr_name != nullptr ? entry.gr_name : "", {}};
        }
        if (IsNotFound(error)) {
            return {GroupLookupStatus::UserNotFound, {}, {}};
        }
        return {GroupLookupStatus::InternalError, {}, ErrorText("getgrgid_r", error)};
    }
}

}  // namespace

UserGroups GetUserGroups(const std::string& user) {
    UserGroups result;
    // C strings end at the first NUL: "alice\0x" must not be looked up as "alice".
    if (user.empty() || user.find('\0') != std::string::npos) {
        result.status = GroupLookupStatus::UserNotFound;
        result.detail = "empty user name or NUL byte in it";
        return result;
    }
    PrimaryGroup primary = LookUpPrimaryGroup(user);
    if (primary.status != GroupLookupStatus::Ok) {
        result.status = primary.status;
        result.detail = std::move(primary.detail);
        return result;
    }
    std::optional<std::vector<gid_t>> ids = ListGroupIds(user, primary.gid);
    if (!ids) {
        result.detail = "getgrouplist: no usable group list";
        return result;
    }
    std::vector<char> buffer(StartBuffer(_SC_GETGR_R_SIZE_MAX));
    std::vector<std::string> names;
    names.reserve(ids->size());
    for (gid_t gid : *ids) {
        GroupName group = LookUpGroupName(gid, buffer);
        if (group.status == GroupLookupStatus::InternalError) {
            result.detail = std::move(group.detail);
            return result;
        }
        if (group.status == GroupLookupStatus::Ok) {
            names.push_back(std::move(group.name));
        }
    }
    result.status = GroupLookupStatus::Ok;
    result.names = std::move(names);
    return result;
}

}  // namespace vorna::platform

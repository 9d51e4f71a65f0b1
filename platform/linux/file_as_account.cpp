/*
 * Writes a whole file with the identity of a given account. LookUpAccount collects its uid,
 * primary gid and group list. When no account is given or the process already has that uid and
 * gid, the file is replaced in-process. Otherwise StartChild forks a child that takes on the
 * groups, gid and uid, replaces the file and reports the failed stage through the pipe; the parent
 * reaps it and maps the stage to a FileWriteResult.
 */
#include "platform/file_as_account.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/atomic_file.hpp"
#include "platform/linux/child_start.hpp"
#include "platform/linux/posix_fd.hpp"

namespace vorna::platform {
namespace {

// The failed stage the writing reports, with errno.
enum Stage : int { kDone = 0, kIdentity = 1, kCreate = 2, kWrite = 3 };

// Mirrors posix::ChildReport, with its step in Stage numbering.
struct ChildReport {
    int stage = kDone;
    int error = 0;
};

std::string ErrorText(int error) {
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
}

// A link planted at the target (or at the temporary name) is never followed, and a
// target that is a symbolic link is refused. Uses only system calls, so it may run in
// a child forked from a threaded process.
ChildReport WriteFileHere(const char* path, const char* temporary, const char* data,
                          std::size_t size) {
    posix::ReplaceSpec spec;
    spec.path = path;
    spec.temporary = temporary;
    spec.data = data;
    spec.size = size;
    spec.exact_mode = false;
    spec.sync_folder = false;
    spec.refuse_link = true;
    const auto failure = posix::ReplaceWholeFile(spec);
    // Only kCreate keeps its own stage; kWrite and any other step value report kWrite.
    switch (failure.step) {
        case posix::ReplaceStep::kDone:
            return {};
        case posix::ReplaceStep::kCreate:
            return {kCreate, failure.error};
        case posix::ReplaceStep::kWrite:
            break;
    }
    return {kWrite, failure.error};
}

FileWriteOutcome Outcome(const ChildReport& report) {
    switch (report.stage) {
        case kDone:
            return {FileWriteResult::Written, {}};
        case kIdentity:
            return {FileWriteResult::IdentityFailed, ErrorText(report.error)};
        case kCreate:
            return {FileWriteResult::CreateFailed, ErrorText(report.error)};
        // A stage outside the enum counts as a failed write.
        default:
            return {FileWriteResult::WriteFailed, ErrorText(report.error)};
    }
}

[[noreturn]] void ChildMain(const posix::ChildReporter& child, const AccountIds& account,
                            const std::vector<gid_t>& groups, const char* path,
                            const char* temporary, const char* data, std::size_t size) {
    // Groups and gid go first, while the process may still change them; after setuid to an
    // ordinary account they would fail.
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(account.gid) != 0 ||
        ::setuid(account.uid) != 0) {
        // The exit code is 0 either way; the parent learns the outcome from the report, and errno
        // here is the failing call's.
        child.Finish({kIdentity, errno}, 0);
    }
    const ChildReport report = WriteFileHere(path, temporary, data, size);
    child.Finish({report.stage, report.error}, 0);
}

}  // namespace

std::optional<AccountIds> LookUpAccount(const std::string& name) {
    if (name.empty()) {
        return std::nullopt;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // The passwd buffer starts at the sysconf hint or 16384 bytes and doubles on ERANGE until it
    // reaches 1 MiB.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int rc;
    while ((rc = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found)) ==
               ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (rc != 0 || found == nullptr) {
        return std::nullopt;
    }
    AccountIds ids;
    ids.uid = entry.pw_uid;
    ids.gid = entry.pw_gid;
    int count = 32;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // Passing pw_gid puts the primary group in the list. A buffer that is too small makes the call
    // return -1 with count set to the number needed.
    while (::getgrouplist(name.c_str(), entry.pw_gid, groups.data(), &count) < 0) {
        if (count <= static_cast<int>(groups.size())) {
            // Doubling also guards a count that did not grow; past 65536 the lookup fails.
            count = static_cast<int>(groups.size()) * 2;  // some services don't say how many
        }
        if (count > 65536) {
            return std::nullopt;
        }
        groups.resize(static_cast<std::size_t>(count));
    }
    // After success count is the number of groups stored, which can be fewer than the buffer
    // holds.
    ids.groups.assign(groups.begin(), groups.begin() + count);
    return ids;
}

FileWriteOutcome WriteWholeFile(const std::filesystem::path& path, std::string_view content,
                                const std::optional<AccountIds>& account) {
    const std::string path_text = path.string();
    const std::string temporary = TemporaryBeside(path).string();
    // Already this identity: nothing to take on (and an unprivileged process could not).
    if (!account || (account->uid == ::geteuid() && account->gid == ::getegid())) {
        return Outcome(
            WriteFileHere(path_text.c_str(), temporary.c_str(), content.data(), content.size()));
    }
    // Everything the child needs is prepared before the fork: it must not allocate.
    const std::vector<gid_t> groups(account->groups.begin(), account->groups.end());
    const auto start = posix::StartChild([&](const posix::ChildReporter& child) {
        ChildMain(child, *account, groups, path_text.c_str(), temporary.c_str(), content.data(),
                  content.size());
    });
    if (start.pid < 0) {
        // A failed pipe or fork counts as IdentityFailed, with StartChild's text.
        return {FileWriteResult::IdentityFailed, start.error};
    }
    // The report was already read inside StartChild; this only reaps the child, and its status is
    // not used.
    posix::WaitForExit(start.pid);
    // No report means the child ended before writing one, for example because it was killed.
    if (!start.report) {
        return {FileWriteResult::IdentityFailed, "the writing process ended without a report"};
    }
    return Outcome({start.report->step, start.report->error});
}

}  // namespace vorna::platform

// Writing a whole file under another account's identity, for output folders that only
// that account may write (a share mounted for it). The identity of the calling process
// never changes: the writing happens in a short-lived child that takes the account's
// user, group and supplementary groups.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::platform {

// The ids a file is written with.
struct AccountIds {
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::vector<std::uint32_t> groups;  // supplementary groups, the primary one included
};

// The ids of an account known to the name service; nullopt when it is unknown.
std::optional<AccountIds> LookUpAccount(const std::string& name);

enum class FileWriteResult {
    Written,
    IdentityFailed,  // the account's identity could not be taken
    CreateFailed,    // the file could not be created or truncated
    WriteFailed,     // created, but not all bytes were written
};

struct FileWriteOutcome {
    FileWriteResult result = FileWriteResult::CreateFailed;
    std::string detail;  // the system's error text, for traces
};

// Replaces `path` with a new file (mode 0644 before the umask) holding `content`: written
// beside it under a temporary name and renamed over it, so readers never see a partial
// file. A `path` that is a symbolic link is refused (CreateFailed). With
// `account`, the file is opened and written as that account; without, as this process.
// Blocks until done; safe to call from several threads at once.
FileWriteOutcome WriteWholeFile(const std::filesystem::path& path, std::string_view content,
                                const std::optional<AccountIds>& account);

}  // namespace vorna::platform

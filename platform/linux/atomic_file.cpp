/*
 * Writes a file's whole content through a hidden temporary file in the same folder, handing the
 * work to posix::ReplaceWholeFile and turning its failed step into an error code. TemporaryBeside
 * builds the temporary name that ReplaceFile passes on.
 */
#include "platform/atomic_file.hpp"

#include <unistd.h>

#include <atomic>

#include "platform/linux/posix_fd.hpp"

namespace vorna::platform {

std::filesystem::path TemporaryBeside(const std::filesystem::path& path) {
    // The name joins the file name, the process id and a per-process counter, so two calls in one
    // process never share a name: the third call in process 42 for "/a/b.conf" gives
    // "/a/.b.conf.42.2.tmp".
    static std::atomic<unsigned> calls{0};
    return path.parent_path() / ("." + path.filename().string() + "." + std::to_string(::getpid()) +
                                 "." + std::to_string(calls++) + ".tmp");
}

std::error_code ReplaceFile(const std::filesystem::path& path, std::string_view content,
                            std::filesystem::perms mode) {
    const std::string target = path.string();
    const std::string temporary = TemporaryBeside(path).string();
    posix::ReplaceSpec spec;
    spec.path = target.c_str();
    spec.temporary = temporary.c_str();
    spec.data = content.data();
    spec.size = content.size();
    // Only the permission bits reach the system call, because perms::mask keeps the bits 07777 and
    // drops the rest.
    spec.mode = static_cast<mode_t>(mode & std::filesystem::perms::mask);
    const auto failure = posix::ReplaceWholeFile(spec);
    if (failure.step == posix::ReplaceStep::kDone) {
        return {};
    }
    // The errno of the failed step becomes a system_category error; success is the empty error
    // code above.
    return {failure.error, std::system_category()};
}

}  // namespace vorna::platform

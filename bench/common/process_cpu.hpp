// CPU time a process has used so far, all its threads, user and system, in nanoseconds:
// the scheduler's own account from /proc, so short fan-outs are not lost to clock ticks.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace vorna::bench {

inline std::optional<std::uint64_t> ProcessCpuNs(long pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (dir == nullptr) {
        return std::nullopt;
    }
    std::uint64_t total = 0;
    bool any = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        // First field: time on a CPU in ns. Threads that ended are no longer listed; the
        // programs measured keep theirs for their whole run.
        std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
        std::uint64_t ns = 0;
        if (stat >> ns) {
            total += ns;
            any = true;
        }
    }
    ::closedir(dir);
    if (!any) {
        return std::nullopt;
    }
    return total;
}

}  // namespace vorna::bench

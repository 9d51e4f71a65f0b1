// Finding processes of a program that this process did not start: a restarted agent
// finds the display processes its predecessor left on screen.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vorna::platform {

// Orphaned processes (their parent gone, adopted by init) running `program` (also when
// the file was replaced since: an upgrade) whose first argument is one of `options`.
// Processes whose parent still runs belong to that parent, not to whoever looks.
std::vector<int> FindOrphansOf(const std::filesystem::path& program,
                               const std::vector<std::string>& options);

}  // namespace vorna::platform

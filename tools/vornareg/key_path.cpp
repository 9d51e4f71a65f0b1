/*
 * Converts key paths between the typed form and name lists: KeyPathNames splits a typed path and
 * drops one leading root name, JoinKeyPath builds the store's backslash path, and DisplayKeyPath
 * puts the root's full name in front for messages.
 */
#include "tools/vornareg/key_path.hpp"

#include "common/ascii_case.hpp"
#include "platform/registry.hpp"

namespace vorna::vornareg {

bool IsRootName(std::string_view name) {
    return EqualsIgnoreCase(name, "HKLM") || EqualsIgnoreCase(name, kRootName);
}

std::vector<std::string> KeyPathNames(std::string_view path) {
    auto names = platform::SplitKeyPath(path);
    // Only the first name is tested, so "HKLM\HKLM\A" gives the names "HKLM" and "A".
    if (!names.empty() && IsRootName(names.front())) {
        names.erase(names.begin());
    }
    return names;
}

std::string JoinKeyPath(const std::vector<std::string>& names) {
    std::string path;
    for (const auto& name : names) {
        if (!path.empty()) {
            path += '\\';
        }
        path += name;
    }
    return path;
}

std::string DisplayKeyPath(const std::vector<std::string>& names) {
    std::string path(kRootName);
    for (const auto& name : names) {
        path += '\\';
        path += name;
    }
    return path;
}

}  // namespace vorna::vornareg

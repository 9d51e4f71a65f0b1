// Key paths as people write them: backslashes between names, optionally starting with
// the root's Windows name ("HKLM\Software\..." or "HKEY_LOCAL_MACHINE\Software\...").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorna::vornareg {

inline constexpr std::string_view kRootName = "HKEY_LOCAL_MACHINE";

// Whether the name is one of the root's names ("HKLM", "HKEY_LOCAL_MACHINE", any case).
bool IsRootName(std::string_view name);

// The key names of the path below the root: empty names dropped, one leading root
// name dropped.
std::vector<std::string> KeyPathNames(std::string_view path);

// "A\B\C" for the store; "" for the root.
std::string JoinKeyPath(const std::vector<std::string>& names);

// "HKEY_LOCAL_MACHINE\A\B" as shown to people.
std::string DisplayKeyPath(const std::vector<std::string>& names);

}  // namespace vorna::vornareg

#include "tools/vornareg/key_path.hpp"

#include "platform/registry.hpp"

namespace vorna::vornareg {

namespace {

bool SameAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsRootName(std::string_view name) {
    return SameAscii(name, "HKLM") || SameAscii(name, kRootName);
}

std::vector<std::string> KeyPathNames(std::string_view path) {
    auto names = platform::SplitKeyPath(path);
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

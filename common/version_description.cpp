#include "common/version_description.hpp"

#include <ostream>

namespace vorna {

int VersionDescription::DescribeWindowsVersion(bool print, std::ostream& out) {
    version_code_ = kNewestVersionCode;
    if (print) {
        out << Description();
    }
    return 1;
}

std::string VersionDescription::Description() const {
    const auto& info = info_;
    std::string text = info.pretty_name;
    if (!info.kernel_release.empty()) {
        text += ", Linux ";
        text += info.kernel_release;
    }
    text += ' ';
    return text;
}

OsVersion VersionDescription::OSVersion() const {
    const auto& info = info_;
    return {info.kernel_major, info.kernel_minor, info.pretty_name};
}

}  // namespace vorna

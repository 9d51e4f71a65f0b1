/*
 * Both views are built from the OsInfo stored at construction. Description always ends with a
 * space, even when every field is empty.
 */
#include "common/version_description.hpp"

namespace vorna {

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

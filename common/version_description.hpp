// The description of the running system. Linux is one class: the newest one the
// programs know (0x602), so their current code paths run everywhere.
#pragma once

#include <atomic>
#include <iosfwd>
#include <string>

#include "platform/osinfo.hpp"

namespace vorna {

// The newest system class; what a Linux system counts as.
inline constexpr unsigned kNewestVersionCode = 0x602;

// What a registration reports as its OSVersion: "<major>,<minor>,<name>".
struct OsVersion {
    unsigned major = 0;
    unsigned minor = 0;
    std::string name;
};

// Safe to use from several threads; its only changing state is VersionCode.
class VersionDescription {
  public:
    // Reads the running system (uname, os-release) once, here.
    VersionDescription() : VersionDescription(platform::ReadOsInfo()) {}
    // A given system, for tests.
    explicit VersionDescription(platform::OsInfo info) : info_(std::move(info)) {}

    // Classifies the system: sets VersionCode and returns 1 (every Linux system is
    // known). With print, writes "<pretty name>, Linux <kernel release> " to out, with
    // no line end.
    int DescribeWindowsVersion(bool print, std::ostream& out);

    // 0 until DescribeWindowsVersion has run.
    unsigned VersionCode() const { return version_code_; }

    // The one-line description that DescribeWindowsVersion prints.
    std::string Description() const;
    // Kernel major, minor and the distribution's pretty name.
    OsVersion OSVersion() const;
    const platform::OsInfo& Info() const { return info_; }

  private:
    const platform::OsInfo info_;
    std::atomic<unsigned> version_code_ = 0;
};

}  // namespace vorna

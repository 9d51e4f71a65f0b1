// The description of the running system: the line the install commands print and the
// version a registration reports.
#pragma once

#include <string>

#include "platform/osinfo.hpp"

namespace vorna {

// What a registration reports as its OSVersion: "<major>,<minor>,<name>".
struct OsVersion {
    unsigned major = 0;
    unsigned minor = 0;
    std::string name;
};

// Never changes after construction: safe to use from several threads.
class VersionDescription {
  public:
    // Reads the running system (uname, os-release) once, here.
    VersionDescription() : VersionDescription(platform::ReadOsInfo()) {}
    // A given system, for tests.
    explicit VersionDescription(platform::OsInfo info) : info_(std::move(info)) {}

    // "<pretty name>, Linux <kernel release> ", with no line end.
    std::string Description() const;
    // Kernel major, minor and the distribution's pretty name.
    OsVersion OSVersion() const;
    const platform::OsInfo& Info() const { return info_; }

  private:
    const platform::OsInfo info_;
};

}  // namespace vorna

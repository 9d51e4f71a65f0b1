// A private session bus for tests: dbus-daemon, which reports its address on a pipe,
// stopped when the object goes.
#pragma once

#include <memory>
#include <string>

#include "tests/support/subprocess.hpp"

namespace vorna::test {

class SessionBus {
  public:
    SessionBus();
    // The bus address; empty when dbus-daemon did not start.
    const std::string& Address() const { return address_; }

  private:
    std::unique_ptr<Subprocess> process_;
    std::string address_;
};

}  // namespace vorna::test

// A private X server for tests: Xvfb on a display number it picks itself and reports on
// a pipe, stopped when the object goes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/subprocess.hpp"

namespace vorna::test {

class XvfbServer {
  public:
    // screens: "1024x768x24" and so on, one X screen each.
    explicit XvfbServer(const std::vector<std::string>& screens);

    // ":<number>", empty when the server did not start.
    const std::string& Display() const { return display_; }

  private:
    std::unique_ptr<Subprocess> process_;
    std::string display_;
};

}  // namespace vorna::test

// A private X server for the display tests: Xvfb on a display number it picks itself,
// stopped when the object goes.
#pragma once

#include <string>
#include <vector>

namespace vorna::test {

class XvfbServer {
  public:
    // screens: "1024x768x24" and so on, one X screen each.
    explicit XvfbServer(const std::vector<std::string>& screens);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":<number>", empty when the server did not start.
    const std::string& Display() const { return display_; }

  private:
    int pid_ = -1;
    std::string display_;
};

}  // namespace vorna::test

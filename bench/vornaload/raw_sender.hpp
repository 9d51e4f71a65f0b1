// The fan-out baseline: the least a sender can do to put one alert on N connected sockets.
// A child process accepts the agents, answers their greeting, throws away whatever else
// they send, and on command writes the given bytes to every connection, one write each.
#pragma once

#include <cstdint>
#include <string>

namespace vorna::bench::load {

class RawSender {
  public:
    RawSender() = default;
    ~RawSender();
    RawSender(const RawSender&) = delete;
    RawSender& operator=(const RawSender&) = delete;

    // Forks the sender listening on a free loopback port; false on failure.
    bool Launch();
    std::uint16_t Port() const { return port_; }
    long Pid() const { return pid_; }
    // Has the sender write `bytes` to every connection; false when it is gone.
    bool Send(const std::string& bytes);

  private:
    int pid_ = -1;
    int control_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace vorna::bench::load

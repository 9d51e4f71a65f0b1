// Real nats-server processes with JetStream for cluster tests: three nodes routed to each
// other on loopback ports, each with its own store folder. Nodes can be killed and
// started again on the same ports and folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/loopback_port.hpp"

namespace vorna::test {

class NatsCluster {
  public:
    // Starts `nodes` nodes and waits until each accepts clients (throws when one does not).
    NatsCluster(const std::filesystem::path& folder, int nodes = 3);
    ~NatsCluster();

    // "nats://127.0.0.1:p1,nats://127.0.0.1:p2,..."
    std::string Urls() const;
    int Nodes() const { return static_cast<int>(client_ports_.size()); }
    // Kills node i (SIGKILL) and waits for its end.
    void Kill(int i);
    // Starts node i again and waits until it accepts clients.
    void Start(int i);

  private:
    std::filesystem::path folder_;
    std::vector<std::uint16_t> client_ports_;
    std::vector<std::uint16_t> route_ports_;
    std::vector<std::unique_ptr<ChildProcess>> nodes_;
    int starts_ = 0;
};

}  // namespace vorna::test

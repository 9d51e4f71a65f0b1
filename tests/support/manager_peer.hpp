// A manager logged on to a server under test, as the console or vornasender would be:
// sends alert requests and collects the reports the server sends back.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/delivery_forms.hpp"
#include "common/message_framer.hpp"
#include "tests/support/test_peer.hpp"

namespace vorna::test {

// Greets, identifies (the console's identity line unless told otherwise) and sends the
// credentials; returns what the server answered, up to the end of its AUTH answer.
std::string LogOnAsManager(TestPeer& peer, const std::string& password = "secret",
                           std::string_view identity = {}, const std::string& user = "admin");

class ManagerPeer {
  public:
    // Connects and logs on; the logon's outcome is checked as a test expectation.
    explicit ManagerPeer(std::uint16_t port, const std::string& user = "admin",
                         const std::string& password = "secret");

    // Sends bytes as they are.
    void SendRaw(const std::string& bytes) { peer_.Send(bytes); }
    // Sends one alert request and waits until the server has fanned it out: the server
    // acts on one alert per receive, so the next request waits for "Broadcasting
    // complete." of this one.
    void Send(const std::string& request);
    // The line of `guid` in the server's report of who has seen alert `id` (empty: none).
    std::string DeliveryLine(const std::string& id, const std::string& guid);
    // Reads until `count` reports have come (or the wait ran out); report id -> details.
    const std::map<std::string, std::string>& Reports(std::size_t count,
                                                      std::chrono::milliseconds wait);
    // The details of the next report to arrive within `wait`.
    std::optional<std::string> NextReport(std::chrono::milliseconds wait);

  private:
    void Pump(std::chrono::milliseconds wait);

    TestPeer peer_;
    protocol::MessageFramer framer_ = protocol::MessageFramer::ForClient();
    protocol::ReportAssembler delivery_;
    std::string delivery_details_;
    std::map<std::string, std::string> reports_;
    std::vector<std::string> report_order_;
    std::size_t reports_taken_ = 0;
    std::size_t broadcasts_ = 0;
};

}  // namespace vorna::test

// What the service manager shows about the running server (systemctl status): the
// connected agents, the approved managers and the last alert, kept current from the
// loop; and the watchdog pings, also from the loop, so a stalled loop gets the service
// restarted.
#pragma once

#include "server/core/connection_table.hpp"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorna::server {

struct ConnectionCounts {
    std::size_t agents = 0;    // registered workstation agents (and consoles before approval)
    std::size_t managers = 0;  // approved manager consoles
};

ConnectionCounts CountConnections(const ConnectionTable& table);

// "STATUS=..." for the service manager; last_alert empty when there has been none.
std::string FormatServiceStatus(const ConnectionCounts& counts, std::string_view last_alert,
                                std::string_view last_alert_time);

class ServiceStatusReporter {
  public:
    using Notify = std::function<void(std::string_view state)>;

    // `watchdog`: how often the service manager wants a ping (pings go out at half of
    // it); none: no pings. The status is refreshed every `refresh` at most.
    ServiceStatusReporter(asio::io_context& io, const ConnectionTable& table, Notify notify,
                          std::optional<std::chrono::microseconds> watchdog,
                          std::chrono::milliseconds refresh = std::chrono::seconds(5));

    // Sends the first status and starts the timer.
    void Start();
    void Stop();
    // An alert was accepted (called on the loop).
    void NoteAlert(const std::string& message_id);

  private:
    void Tick();
    void Schedule();
    void SendStatus();

    asio::steady_timer timer_;
    const ConnectionTable& table_;
    Notify notify_;
    std::optional<std::chrono::microseconds> watchdog_;
    std::chrono::milliseconds period_;
    ConnectionCounts counts_;
    std::string last_alert_;
    std::string last_alert_time_;
    std::string last_status_;
    bool started_ = false;
    bool stopped_ = false;
};

}  // namespace vorna::server

// One process's share of the subscribers: connects them, subscribes them, and notes when
// the last of them has received each publish completely.
#pragma once

#include "group_report.hpp"
#include "loopback_socket.hpp"
#include "options.hpp"
#include "resp_frames.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorna::bench::redis {

class SubscriberGroup {
  public:
    // Subscribers first .. first+count-1 of the whole run (their number picks the source
    // address); reports go to `report_fd`.
    SubscriberGroup(const Options& options, std::uint32_t group, std::size_t first,
                    std::size_t count, const SubscriberFrames& frames, int report_fd);

    // Runs until every publish has arrived everywhere; the exit code for the process.
    int Run();

  private:
    struct Subscriber {
        Socket socket;
        std::uint64_t position = 0;  // bytes of the expected stream received so far
    };

    void Connect();
    void ReceiveLoop();
    // Checks `size` received bytes against the expected stream; false on a mismatch.
    bool Consume(Subscriber& subscriber, const char* data, std::size_t size, std::int64_t now);
    void Report(ReportKind kind, std::uint64_t index, std::int64_t ns);

    const Options& options_;
    std::uint32_t group_;
    std::size_t first_;
    const SubscriberFrames& frames_;
    int report_fd_;
    std::vector<Subscriber> subscribers_;
    std::size_t confirmed_ = 0;
    std::vector<std::size_t> received_;  // per publish: subscribers holding all of it
    std::size_t complete_ = 0;           // publishes every subscriber holds
};

}  // namespace vorna::bench::redis

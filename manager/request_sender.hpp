// Where the pages put the requests they build: the console's connection.
#pragma once

#include <string_view>

namespace vorna::manager {

class RequestSender {
  public:
    virtual ~RequestSender() = default;
    // Queues one whole request for the server; false when there is no connection now
    // (nothing goes out).
    virtual bool SendRequest(std::string_view request) = 0;
};

}  // namespace vorna::manager

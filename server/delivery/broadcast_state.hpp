// What the broadcast engine keeps from one alert to the next.
#pragma once

#include "protocol/message_id.hpp"
#include "server/directory/zone_loader.hpp"

#include <string>

namespace vorna::server {

struct BroadcastState {
    MessageIdSequence sequence;     // alerts prepared since the server started
    std::string latest_message_id;  // of the latest alert
    // An alert without the element keeps the last value received (1 at start).
    int broadcast_flag = 1;  // "BroadcastMessage": not 0 sends to every connection
    int self_flag = 1;       // "AlertSelf": 0 skips connections carrying the sender's GUID
    // Stays as the last "AlertSubnet" element left it, also for alerts without one.
    SubnetZoneTable subnet_zones;
    // The latest alert's "AlertMessage" (at most 1,023 characters), for file and e-mail.
    std::string alert_body;
};

}  // namespace vorna::server

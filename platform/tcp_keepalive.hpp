// Notices a TCP path that went silent (a cable pulled, a NAT entry gone): the peer
// neither answers nor closes, and without this the connection looks alive for hours.
#pragma once

#include <chrono>

namespace vorna::platform {

struct LostPathTimers {
    std::chrono::seconds idle{20};      // quiet time before the first probe
    std::chrono::seconds interval{10};  // between probes
    int probes = 3;                     // unanswered probes that end the connection
    // Sent data unacknowledged this long ends the connection too (probes only run on
    // an idle connection).
    std::chrono::milliseconds unacknowledged{60000};
};

// Applies the timers to a connected TCP socket; false when the system refused them.
bool DetectLostPath(int socket_fd, const LostPathTimers& timers);

}  // namespace vorna::platform

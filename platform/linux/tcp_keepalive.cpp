#include "platform/tcp_keepalive.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace vorna::platform {

// Every option is attempted even after one fails, because each setsockopt call is the left operand
// of &&. The result is true only if all of them succeeded. The counts are passed unconverted, so
// the durations must already be in the kernel's units: seconds for idle and interval, and
// milliseconds for TCP_USER_TIMEOUT.
bool DetectLostPath(int socket_fd, const LostPathTimers& timers) {
    const int on = 1;
    const int idle = static_cast<int>(timers.idle.count());
    const int interval = static_cast<int>(timers.interval.count());
    const int probes = timers.probes;
    const unsigned user_timeout = static_cast<unsigned>(timers.unacknowledged.count());
    bool ok = ::setsockopt(socket_fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0;
    ok = ::setsockopt(socket_fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 && ok;
    ok = ::setsockopt(socket_fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0 && ok;
    ok = ::setsockopt(socket_fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0 && ok;
    ok = ::setsockopt(socket_fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout,
                      sizeof user_timeout) == 0 &&
         ok;
    return ok;
}

}  // namespace vorna::platform

// The agent's service role: under systemd (or wherever INVOCATION_ID / NOTIFY_SOCKET say
// so) it writes its start event, keeps the connection to its server, registers again
// when a user logs on at the console, and on SIGTERM or SIGINT stops and writes its stop
// event. Started by hand it returns at once, as a failed service dispatcher call would.
#pragma once

#include <iosfwd>

namespace vorna::client {

// Returns the exit code.
int RunAgentService(std::ostream& out, std::ostream& err);

}  // namespace vorna::client

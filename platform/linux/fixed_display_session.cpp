/*
 * Reports one console session for the current user on the fixed display, along with those of the X
 * authority, runtime-folder and session-bus variables that are set and non-empty here.
 */
#include <unistd.h>

#include <cstdlib>

#include "platform/sessions.hpp"

namespace vorna::platform {

std::vector<UserSession> FixedDisplaySession::ActiveSessions() {
    UserSession session;
    session.id = "display " + display_;
    session.console = true;
    session.uid = ::getuid();
    session.display_environment.push_back("DISPLAY=" + display_);
    for (const char* name : {"XAUTHORITY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"}) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            session.display_environment.push_back(std::string(name) + "=" + value);
        }
    }
    return {session};
}

}  // namespace vorna::platform

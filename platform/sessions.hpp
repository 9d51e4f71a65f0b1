// The user sessions of this machine that can show an alert: the console session (the
// active session of seat0, a greeter when nobody is logged on) and every other active
// graphical session (the remote sessions), each with its user and the display
// environment of a process running in it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorna::platform {

struct UserSession {
    std::string id;
    bool console = false;  // seat0's active session
    unsigned uid = 0;
    // "NAME=value" entries: DISPLAY, XAUTHORITY, WAYLAND_DISPLAY, XDG_RUNTIME_DIR,
    // DBUS_SESSION_BUS_ADDRESS, as far as the session has them.
    std::vector<std::string> display_environment;
};

// Where the agent learns the sessions; tests supply their own.
class SessionProvider {
  public:
    virtual ~SessionProvider() = default;
    // The console session first (when there is one), then the remote sessions.
    virtual std::vector<UserSession> ActiveSessions() = 0;
};

// systemd-logind through sd-login. The display environment comes from
// /proc/<pid>/environ of the session's processes, which only root can read for other
// users' sessions.
class LogindSessions final : public SessionProvider {
  public:
    std::vector<UserSession> ActiveSessions() override;
};

// A machine whose display runs without logind (a kiosk X server, a virtual screen): the
// X display `display` as the console session of the user this program runs as.
class FixedDisplaySession final : public SessionProvider {
  public:
    explicit FixedDisplaySession(std::string display) : display_(std::move(display)) {}
    std::vector<UserSession> ActiveSessions() override;

  private:
    std::string display_;
};

// The names a display process needs from its session's environment.
const std::vector<std::string_view>& DisplayVariableNames();

// The display variables of an environment block ("NAME=value" entries each ending in a
// NUL, as /proc/<pid>/environ holds them); the last entry may lack its NUL.
std::vector<std::string> DisplayEnvironmentOf(std::string_view block);

// The display variables of a running process; empty when its environment is unreadable.
std::vector<std::string> ReadDisplayEnvironment(int pid);

}  // namespace vorna::platform

// The session at the machine's console (systemd-logind: the active session of seat0),
// and a watch that reports each new logon there.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorna::platform {

struct SessionUser {
    std::string user_name;
    // The account's domain: the part before '\' (winbind) or after '@' (sssd) of the
    // account name, else the host name, as a local account's domain is its machine.
    std::string domain_name;
};

// The user of the active session on seat0; nullopt when nobody is logged on there (no
// seat, no active session, or a greeter session).
std::optional<SessionUser> ConsoleSessionUser();

// Splits an account name into user and domain as SessionUser describes.
SessionUser SplitAccountName(const std::string& account, const std::string& host_name);

// Calls `on_logon` on its own thread whenever a user session becomes the active session
// of seat0 (a logon, or a switch to another user). Stops and joins in its destructor.
class ConsoleLogonWatch {
  public:
    explicit ConsoleLogonWatch(std::function<void()> on_logon);
    ~ConsoleLogonWatch();
    ConsoleLogonWatch(const ConsoleLogonWatch&) = delete;
    ConsoleLogonWatch& operator=(const ConsoleLogonWatch&) = delete;

    // False when logind could not be watched (no systemd-logind on this machine).
    bool Watching() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vorna::platform

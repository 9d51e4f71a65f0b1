// Notifications through the desktop's notification service on the session bus named in
// the environment, for programs with windows. A new connection per Connect: the
// program may be started before the bus is known.
#pragma once

#include <QString>
#include <memory>

class QDBusConnection;

namespace vorna::platform {

class DesktopNotifications {
  public:
    DesktopNotifications();
    ~DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    // Connects to the session bus (the one before is dropped); true when a notification
    // service is on it. `connection_name` tells this connection from earlier ones.
    bool Connect(const QString& connection_name);
    void Disconnect();

    // Shows a notification (the text read as plain text, however the service reads
    // markup); its id, or 0 when the service did not take it.
    unsigned Show(const QString& title, const QString& text, int timeout_ms);
    // Takes a shown notification away again.
    void Close(unsigned id);

  private:
    std::unique_ptr<QDBusConnection> bus_;
};

}  // namespace vorna::platform

/*
 * Shows and closes desktop notifications through the freedesktop Notifications service on the
 * user's D-Bus session bus. Connect must succeed before Show and Close do anything. Connect opens
 * a named private connection, and Disconnect tears it down again. Each call blocks for at most
 * kCallTimeoutMs.
 */
#include "platform/desktop_notification.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "platform/environment.hpp"

namespace vorna::platform {

namespace {

constexpr const char* kNotifyService = "org.freedesktop.Notifications";
constexpr const char* kNotifyPath = "/org/freedesktop/Notifications";
constexpr const char* kNotifyInterface = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 2000;

QDBusMessage NotifyCall(const char* method) {
    return QDBusMessage::createMethodCall(
        QString::fromLatin1(kNotifyService), QString::fromLatin1(kNotifyPath),
        QString::fromLatin1(kNotifyInterface), QString::fromLatin1(method));
}

}  // namespace

DesktopNotifications::DesktopNotifications() = default;

DesktopNotifications::~DesktopNotifications() {
    Disconnect();
}

// When no address is set, the bus socket under the runtime directory is used: "/run/user/1000"
// gives "unix:path=/run/user/1000/bus". It returns false when no notification server is
// registered, but the connection is kept anyway.
bool DesktopNotifications::Connect(const QString& connection_name) {
    Disconnect();
    auto address = GetEnv("DBUS_SESSION_BUS_ADDRESS");
    if (!address) {
        auto runtime = GetEnv("XDG_RUNTIME_DIR");
        if (!runtime) {
            return false;
        }
        address = "unix:path=" + *runtime + "/bus";
    }
    bus_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QString::fromStdString(*address), connection_name));
    if (!bus_->isConnected() || bus_->interface() == nullptr) {
        return false;
    }
    return bus_->interface()->isServiceRegistered(QString::fromLatin1(kNotifyService)).value();
}

void DesktopNotifications::Disconnect() {
    if (bus_) {
        // The name is saved before the connection object is destroyed, because disconnectFromBus
        // needs it to close the shared connection.
        const QString name = bus_->name();
        bus_.reset();
        QDBusConnection::disconnectFromBus(name);
    }
}

unsigned DesktopNotifications::Show(const QString& title, const QString& text, int timeout_ms) {
    if (!bus_) {
        return 0;
    }
    auto call = NotifyCall("Notify");
    // Notification servers read the body as markup: the text's own "<" and "&" must show
    // as they are.
    call << QStringLiteral("VORNA") << 0u << QStringLiteral("dialog-question") << title
         << text.toHtmlEscaped() << QStringList() << QVariantMap() << timeout_ms;
    const auto reply = bus_->call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        // Returns the server's id for the notification; 0 means nothing was shown, the value Close
        // ignores.
        return reply.arguments().first().toUInt();
    }
    return 0;
}

void DesktopNotifications::Close(unsigned id) {
    if (!bus_ || id == 0) {
        return;
    }
    auto call = NotifyCall("CloseNotification");
    call << id;
    bus_->call(call, QDBus::Block, kCallTimeoutMs);
}

}  // namespace vorna::platform

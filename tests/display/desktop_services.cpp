#include "tests/display/desktop_services.hpp"

#include <systemd/sd-bus.h>

#include <cerrno>

namespace vorna::test {

DesktopServices::DesktopServices(const std::string& address) {
    // If any step fails, the constructor returns with ready_ false and no thread. bus_ may already
    // be non-null from sd_bus_new, and the destructor releases it. Marking the connection as a bus
    // client makes sd_bus_start perform the Hello handshake, which the later name requests need.
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 ||
        sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) {
        return;
    }
    // sd-bus keeps pointing at a registered vtable instead of copying it, so the table is static
    // and outlives the object. Inhibit takes an application and a reason and answers with a uint32
    // cookie.
    static const sd_bus_vtable screen_saver[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ss", "u", &DesktopServices::OnInhibit,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("UnInhibit", "u", "", &DesktopServices::OnUnInhibit,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    // The signature is the freedesktop Notify call: app name, replaces id, icon, summary, body,
    // actions, hints and expire timeout. It returns a uint32 notification id.
    static const sd_bus_vtable notifications[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", &DesktopServices::OnNotify,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("CloseNotification", "u", "", &DesktopServices::OnClose,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    // The objects are added before the names are requested, so any client that can resolve a name
    // already finds its methods in place.
    if (sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/ScreenSaver",
                                 "org.freedesktop.ScreenSaver", screen_saver, this) < 0 ||
        sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/Notifications",
                                 "org.freedesktop.Notifications", notifications, this) < 0 ||
        sd_bus_request_name(bus_, "org.freedesktop.ScreenSaver", 0) < 0 ||
        sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0) < 0) {
        return;
    }
    ready_ = true;
    // sd_bus_process returns a positive value when it handled something, and the loop then goes
    // straight back for more. Otherwise it waits up to 50 ms (50'000 µs), so stop_ is seen within
    // about that long.
    thread_ = std::thread([this] {
        while (!stop_) {
            const int r = sd_bus_process(bus_, nullptr);
            if (r > 0) {
                continue;
            }
            sd_bus_wait(bus_, 50'000);
        }
    });
}

// stop_ is set and the thread joined before the bus is closed, because the thread keeps using
// bus_. The thread is not joinable when the constructor returned early.
DesktopServices::~DesktopServices() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (bus_) {
        sd_bus_flush_close_unref(bus_);
    }
}

int DesktopServices::OnInhibit(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* services = static_cast<DesktopServices*>(self);
    const char* application = nullptr;
    const char* reason = nullptr;
    // A negative return makes sd-bus answer the caller with an error instead of a reply. The
    // application and reason are read only to validate the call.
    if (sd_bus_message_read(m, "ss", &application, &reason) < 0) {
        return -EINVAL;
    }
    std::uint32_t cookie = 0;
    {
        std::lock_guard lock(services->mutex_);
        // Cookies and notification ids share the one counter next_. The first Inhibit gets 101; a
        // Notify after it gets 500 + 2 = 502.
        cookie = 100 + ++services->next_;
        services->inhibits_.push_back(cookie);
    }
    return sd_bus_reply_method_return(m, "u", cookie);
}

int DesktopServices::OnUnInhibit(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* services = static_cast<DesktopServices*>(self);
    return services->RecordNumber(m, services->uninhibits_);
}

int DesktopServices::OnNotify(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* services = static_cast<DesktopServices*>(self);
    const char* app = nullptr;
    std::uint32_t replaces = 0;
    const char* icon = nullptr;
    const char* summary = nullptr;
    const char* body = nullptr;
    if (sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body) < 0 ||
        sd_bus_message_skip(m, "asa{sv}") < 0) {
        return -EINVAL;
    }
    std::int32_t timeout = 0;
    if (sd_bus_message_read(m, "i", &timeout) < 0) {
        return -EINVAL;
    }
    std::uint32_t id = 0;
    {
        std::lock_guard lock(services->mutex_);
        id = 500 + ++services->next_;
        services->notifies_.push_back({summary, body, timeout});
    }
    return sd_bus_reply_method_return(m, "u", id);
}

int DesktopServices::OnClose(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* services = static_cast<DesktopServices*>(self);
    return services->RecordNumber(m, services->closes_);
}

// A call whose one argument is a cookie or an id, answered with nothing.
int DesktopServices::RecordNumber(sd_bus_message* m, std::vector<std::uint32_t>& calls) {
    std::uint32_t number = 0;
    if (sd_bus_message_read(m, "u", &number) < 0) {
        return -EINVAL;
    }
    {
        // The lock keeps a getter on the test thread from reading the vector while this push_back
        // resizes it.
        std::lock_guard lock(mutex_);
        calls.push_back(number);
    }
    return sd_bus_reply_method_return(m, "");
}

// Each getter returns a copy taken under the lock, so the caller can inspect it while the bus
// thread goes on recording.
std::vector<std::uint32_t> DesktopServices::Inhibits() const {
    std::lock_guard lock(mutex_);
    return inhibits_;
}

std::vector<std::uint32_t> DesktopServices::UnInhibits() const {
    std::lock_guard lock(mutex_);
    return uninhibits_;
}

std::vector<NotifyCall> DesktopServices::Notifies() const {
    std::lock_guard lock(mutex_);
    return notifies_;
}

std::vector<std::uint32_t> DesktopServices::Closes() const {
    std::lock_guard lock(mutex_);
    return closes_;
}

}  // namespace vorna::test

/*
 * Keeps the screen awake by calling Inhibit on the session bus's freedesktop ScreenSaver service
 * and holding the returned cookie together with the bus connection in an InhibitScreenAwake.
 * Destroying that object sends UnInhibit with the same cookie and then closes the connection. Any
 * failure along the way returns nullptr, leaving the caller free to try another method.
 */
#include <systemd/sd-bus.h>

#include <cstdint>

#include "platform/screen_awake.hpp"

namespace vorna::platform {

namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kInterface = "org.freedesktop.ScreenSaver";
// The call is made on the GUI thread: never wait long for a missing service.
constexpr std::uint64_t kCallTimeoutUsec = 2'000'000;

struct BusUnref {
    // Flushes any queued outgoing message, such as the final UnInhibit, before the connection is
    // closed.
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusUnref>;

struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

// The inhibition also ends when the connection closes, should the process die.
class InhibitScreenAwake : public ScreenAwake {
  public:
    InhibitScreenAwake(BusPtr bus, std::uint32_t cookie) : bus_(std::move(bus)), cookie_(cookie) {}

    ~InhibitScreenAwake() override {
        sd_bus_message* call = nullptr;
        // Failures here are ignored: the bus_ member still closes after this body, which also ends
        // the inhibition.
        if (sd_bus_message_new_method_call(bus_.get(), &call, kService, kPath, kInterface,
                                           "UnInhibit") < 0) {
            return;
        }
        MessagePtr owned(call);
        if (sd_bus_message_append(call, "u", cookie_) >= 0) {
            sd_bus_call(bus_.get(), call, kCallTimeoutUsec, nullptr, nullptr);
        }
    }

    // Nothing to renew: the inhibition lasts as long as the cookie and the connection stay alive.
    void Refresh() override {}
    std::string Method() const override { return "inhibit"; }

  private:
    BusPtr bus_;
    std::uint32_t cookie_;
};

}  // namespace

std::unique_ptr<ScreenAwake> KeepScreenAwakeByInhibit(const std::string& application,
                                                      const std::string& reason) {
    sd_bus* raw = nullptr;
    if (sd_bus_open_user(&raw) < 0) {
        return nullptr;
    }
    BusPtr bus(raw);
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus.get(), &call, kService, kPath, kInterface, "Inhibit") <
        0) {
        return nullptr;
    }
    MessagePtr owned_call(call);
    if (sd_bus_message_append(call, "ss", application.c_str(), reason.c_str()) < 0) {
        return nullptr;
    }
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_call(bus.get(), call, kCallTimeoutUsec, &error, &reply);
    // The error is freed on both paths; only the return code decides the outcome.
    sd_bus_error_free(&error);
    if (r < 0) {
        return nullptr;
    }
    MessagePtr owned_reply(reply);
    std::uint32_t cookie = 0;
    // The reply carries the cookie as one 32-bit unsigned value, which UnInhibit later needs.
    if (sd_bus_message_read(reply, "u", &cookie) < 0) {
        return nullptr;
    }
    return std::make_unique<InhibitScreenAwake>(std::move(bus), cookie);
}

}  // namespace vorna::platform

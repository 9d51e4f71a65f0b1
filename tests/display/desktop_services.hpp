// Stand-ins for the desktop's ScreenSaver and Notifications services on a session bus,
// recording what they are asked.
#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorna::test {

// One recorded Notify call: only the summary, body and expire timeout are kept, and the other
// arguments are dropped.
struct NotifyCall {
    std::string summary;
    std::string body;
    std::int32_t timeout = 0;
};

// A recorder of desktop bus calls whose handlers run on its own thread. It cannot be copied,
// because the registered vtables and the thread hold this object's address.
class DesktopServices {
  public:
    explicit DesktopServices(const std::string& address);
    ~DesktopServices();
    DesktopServices(const DesktopServices&) = delete;
    DesktopServices& operator=(const DesktopServices&) = delete;

    bool Ready() const { return ready_; }
    std::vector<std::uint32_t> Inhibits() const;
    std::vector<std::uint32_t> UnInhibits() const;
    std::vector<NotifyCall> Notifies() const;
    std::vector<std::uint32_t> Closes() const;

  private:
    static int OnInhibit(sd_bus_message* m, void* self, sd_bus_error* error);
    static int OnUnInhibit(sd_bus_message* m, void* self, sd_bus_error* error);
    static int OnNotify(sd_bus_message* m, void* self, sd_bus_error* error);
    static int OnClose(sd_bus_message* m, void* self, sd_bus_error* error);
    int RecordNumber(sd_bus_message* m, std::vector<std::uint32_t>& calls);

    sd_bus* bus_ = nullptr;
    // Becomes true only once both objects are registered and both names are claimed.
    std::atomic<bool> ready_ = false;
    std::atomic<bool> stop_ = false;
    mutable std::mutex mutex_;
    // One counter behind both Inhibit cookies and Notify ids, guarded by mutex_.
    std::uint32_t next_ = 0;
    std::vector<std::uint32_t> inhibits_;
    std::vector<std::uint32_t> uninhibits_;
    std::vector<NotifyCall> notifies_;
    std::vector<std::uint32_t> closes_;
    // Declared last, after every member the thread's lambda uses.
    std::thread thread_;
};

}  // namespace vorna::test

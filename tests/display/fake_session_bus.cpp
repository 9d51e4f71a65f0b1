/*
 * Starts a private dbus-daemon as a child process and learns its address from a pipe; the
 * destructor terminates and reaps that child. The constructor passes the write end of a pipe to
 * the daemon through --print-address and reads one line from it, within 10 seconds, as the
 * address. Any failure leaves the address empty. The file also defines DesktopServices, which
 * serves ScreenSaver and Notifications methods on such a bus from a worker thread and records each
 * call under a mutex for the test thread to read.
 */
#include "tests/display/fake_session_bus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>

// posix_spawnp needs the current environment, and POSIX declares environ in no header.
extern char** environ;

namespace vorna::test {

SessionBus::SessionBus() {
    int fds[2];
    // Both ends start as close-on-exec, so the daemon inherits neither of them unless one is
    // duplicated.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    // F_DUPFD makes a copy without close-on-exec at descriptor 3 or above, clear of stdin, stdout
    // and stderr. Only this write end reaches the daemon.
    const int write_fd = ::fcntl(fds[1], F_DUPFD, 3);
    ::close(fds[1]);
    // The number tells the daemon which inherited descriptor to write its address to.
    std::string print = "--print-address=" + std::to_string(write_fd);
    std::vector<std::string> args = {"dbus-daemon", "--session", "--nofork", "--nopidfile", print};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // The PATH is searched for dbus-daemon, and the child gets this process's environment.
    const int rc = posix_spawnp(&pid_, "dbus-daemon", nullptr, nullptr, argv.data(), environ);
    ::close(write_fd);
    if (rc != 0) {
        // With pid_ at -1 the destructor sends no signal.
        pid_ = -1;
        ::close(fds[0]);
        return;
    }
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // poll waits in 200 ms slices so the deadline is checked regularly. Reading one byte at a time
    // takes nothing past the newline, which ends the address and is not stored in it.
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) {
            continue;
        }
        char c = 0;
        if (::read(fds[0], &c, 1) != 1) {
            break;
        }
        if (c == '\n') {
            address_ = line;
            break;
        }
        line += c;
    }
    ::close(fds[0]);
}

SessionBus::~SessionBus() {
    // A daemon whose address never arrived is still killed, because pid_ stays positive. waitpid
    // reaps it so no zombie is left.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

// Connects to the bus at address, adds both objects, claims both names, then sets ready_ and
// starts the dispatch thread. Any earlier failure leaves ready_ false.
DesktopServices::DesktopServices(const std::string& address) {
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 ||
        sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) {
        return;
    }
    static const sd_bus_vtable screen_saver[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ss", "u", &DesktopServices::OnInhibit,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("UnInhibit", "u", "", &DesktopServices::OnUnInhibit,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    static const sd_bus_vtable notifications[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", &DesktopServices::OnNotify,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("CloseNotification", "u", "", &DesktopServices::OnClose,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    if (sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/ScreenSaver",
                                 "org.freedesktop.ScreenSaver", screen_saver, this) < 0 ||
        sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/Notifications",
                                 "org.freedesktop.Notifications", notifications, this) < 0 ||
        sd_bus_request_name(bus_, "org.freedesktop.ScreenSaver", 0) < 0 ||
        sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0) < 0) {
        return;
    }
    ready_ = true;
    // The thread handles messages until stop_ is set, sleeping at most 50 ms between checks.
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
    if (sd_bus_message_read(m, "ss", &application, &reason) < 0) {
        return -EINVAL;
    }
    std::uint32_t cookie = 0;
    {
        std::lock_guard lock(services->mutex_);
        // Cookies and notification ids are drawn from one counter: Inhibit then Notify gives 101
        // and then 502.
        cookie = 100 + ++services->next_;
        services->inhibits_.push_back(cookie);
    }
    return sd_bus_reply_method_return(m, "u", cookie);
}

int DesktopServices::OnUnInhibit(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* services = static_cast<DesktopServices*>(self);
    std::uint32_t cookie = 0;
    if (sd_bus_message_read(m, "u", &cookie) < 0) {
        return -EINVAL;
    }
    {
        std::lock_guard lock(services->mutex_);
        services->uninhibits_.push_back(cookie);
    }
    return sd_bus_reply_method_return(m, "");
}

int DesktopServices::OnNotify(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* services = static_cast<DesktopServices*>(self);
    const char* app = nullptr;
    std::uint32_t replaces = 0;
    const char* icon = nullptr;
    const char* summary = nullptr;
    const char* body = nullptr;
    // Actions and hints are skipped to reach the timeout. The summary and body are copied into
    // NotifyCall while the message is still alive.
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
    std::uint32_t id = 0;
    if (sd_bus_message_read(m, "u", &id) < 0) {
        return -EINVAL;
    }
    {
        std::lock_guard lock(services->mutex_);
        services->closes_.push_back(id);
    }
    return sd_bus_reply_method_return(m, "");
}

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

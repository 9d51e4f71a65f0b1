/*
 * Finds the user of the active session on the console seat through sd-login and the passwd
 * database, and watches for a new user session becoming active there. ConsoleLogonWatch runs a
 * thread that polls the sd-login monitor descriptor and an eventfd used to stop it, calling
 * on_logon each time the seat's active user session changes to another. A watch that could not be
 * set up starts no thread, and Watching reports false.
 */
#include "platform/console_session.hpp"

#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/machine_identity.hpp"

namespace vorna::platform {

namespace {

constexpr const char* kConsoleSeat = "seat0";

// Frees what sd-login hands out with malloc.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using CString = std::unique_ptr<char, FreeDeleter>;

// The active session of seat0 when it belongs to a user (not a greeter).
std::optional<std::string> ActiveUserSession(uid_t* uid) {
    char* raw = nullptr;
    // sd_seat_get_active also fills in the session owner's uid; any failure or no active session
    // gives nullopt.
    if (sd_seat_get_active(kConsoleSeat, &raw, uid) < 0 || raw == nullptr) {
        return std::nullopt;
    }
    CString session(raw);
    char* cls = nullptr;
    // A session whose class cannot be read still counts as a user session; only a readable class
    // other than "user" turns it away.
    if (sd_session_get_class(session.get(), &cls) >= 0 && cls != nullptr) {
        CString owned(cls);
        if (std::string(owned.get()) != "user") {
            return std::nullopt;
        }
    }
    return std::string(session.get());
}

}  // namespace

SessionUser SplitAccountName(const std::string& account, const std::string& host_name) {
    if (const auto slash = account.find('\\'); slash != std::string::npos) {
        return {account.substr(slash + 1), account.substr(0, slash)};
    }
    if (const auto at = account.find('@'); at != std::string::npos) {
        return {account.substr(0, at), account.substr(at + 1)};
    }
    return {account, host_name};
}

std::optional<SessionUser> ConsoleSessionUser() {
    uid_t uid = 0;
    auto session = ActiveUserSession(&uid);
    if (!session) {
        return std::nullopt;
    }
    passwd entry{};
    passwd* found = nullptr;
    // The passwd entry must fit a fixed 16384-byte buffer; there is no retry with a larger one.
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_name == nullptr) {
        return std::nullopt;
    }
    return SplitAccountName(found->pw_name, HostName());
}

struct ConsoleLogonWatch::Impl {
    std::function<void()> on_logon;
    sd_login_monitor* monitor = nullptr;
    int stop_fd = -1;
    std::thread thread;

    void Run() {
        // Starting from the session active at start keeps an existing logon from firing on_logon.
        std::optional<std::string> last = ActiveUserSession(nullptr);
        for (;;) {
            pollfd fds[2] = {{sd_login_monitor_get_fd(monitor), POLLIN, 0}, {stop_fd, POLLIN, 0}};
            // A failed poll, such as one cut short by a signal, is simply retried.
            if (poll(fds, 2, -1) < 0) {
                continue;
            }
            // Stopping takes precedence over a pending monitor event.
            if (fds[1].revents != 0) {
                return;
            }
            // The flush clears the monitor's pending state so its descriptor can signal the next
            // change.
            sd_login_monitor_flush(monitor);
            auto now = ActiveUserSession(nullptr);
            // on_logon runs on this thread, only when a user session is active and differs from
            // the last one seen. A greeter in between sets last to nullopt, so returning to the
            // same session fires again.
            if (now && now != last) {
                on_logon();
            }
            last = std::move(now);
        }
    }
};

ConsoleLogonWatch::ConsoleLogonWatch(std::function<void()> on_logon)
    : impl_(std::make_unique<Impl>()) {
    impl_->on_logon = std::move(on_logon);
    // Without a monitor no thread starts and the destructor has nothing to join.
    if (sd_login_monitor_new("session", &impl_->monitor) < 0) {
        impl_->monitor = nullptr;
        return;
    }
    impl_->stop_fd = eventfd(0, EFD_CLOEXEC);
    if (impl_->stop_fd < 0) {
        sd_login_monitor_unref(impl_->monitor);
        impl_->monitor = nullptr;
        return;
    }
    impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

ConsoleLogonWatch::~ConsoleLogonWatch() {
    // The eventfd write wakes the thread's poll; it is sent only when a thread was started.
    if (impl_->thread.joinable()) {
        const std::uint64_t one = 1;
        (void)!write(impl_->stop_fd, &one, sizeof one);
        impl_->thread.join();
    }
    if (impl_->stop_fd >= 0) {
        close(impl_->stop_fd);
    }
    if (impl_->monitor != nullptr) {
        sd_login_monitor_unref(impl_->monitor);
    }
}

bool ConsoleLogonWatch::Watching() const {
    return impl_->monitor != nullptr;
}

}  // namespace vorna::platform

#include "platform/display_output.hpp"

#include <X11/Xlib.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace vorna::platform {

bool X11DisplayOpens(const std::string& x_display, std::string& reason) {
    Display* display = XOpenDisplay(x_display.empty() ? nullptr : x_display.c_str());
    if (display == nullptr) {
        reason = "the X display \"" + x_display +
                 "\" cannot be opened (no server, no access, or no client slot left)";
        return false;
    }
    XCloseDisplay(display);
    return true;
}

bool UseOwnJournalOutput(const std::string& identifier) {
    const int fd = sd_journal_stream_fd(identifier.c_str(), LOG_INFO, 0);
    if (fd < 0) {
        return false;
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const bool moved = ::dup2(fd, STDOUT_FILENO) >= 0 && ::dup2(fd, STDERR_FILENO) >= 0;
    ::close(fd);
    return moved;
}

}  // namespace vorna::platform

/*
 * Checks that an X display can be opened and sends this process's standard output and error to a
 * journal stream.
 */
#include "platform/display_output.hpp"

#include <X11/Xlib.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "platform/linux/posix_fd.hpp"

namespace vorna::platform {

bool X11DisplayOpens(const std::string& x_display, std::string& reason) {
    // An empty name passes null, so Xlib uses the DISPLAY variable.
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
    const posix::UniqueFd stream(sd_journal_stream_fd(identifier.c_str(), LOG_INFO, 0));
    if (!stream.Valid()) {
        return false;
    }
    // Flushing first sends output already buffered to the old destinations; the duplicated
    // descriptors keep the stream open after `stream` closes its own.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    return ::dup2(stream.Get(), STDOUT_FILENO) >= 0 && ::dup2(stream.Get(), STDERR_FILENO) >= 0;
}

}  // namespace vorna::platform

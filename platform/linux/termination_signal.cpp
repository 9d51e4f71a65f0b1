/*
 * Turns SIGTERM and SIGINT into readable events on a signalfd, so a loop can poll for a stop
 * request instead of handling the signals asynchronously. The constructor blocks the signals and
 * opens the descriptor, Consume drains pending signals, and the destructor closes the descriptor.
 */
#include "platform/termination_signal.hpp"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace vorna::platform {

namespace {

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

TerminationWatch::TerminationWatch() {
    const sigset_t set = StopSignals();
    // Only the calling thread's mask changes. Threads started afterwards inherit it, while threads
    // started earlier can still receive these signals.
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
        return;
    }
    fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) {
        // Without the descriptor the signals must keep their usual effect.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
}

TerminationWatch::~TerminationWatch() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

// The descriptor is non-blocking, so the loop stops once no signal is pending. It returns true if
// at least one was read; with no descriptor it returns false.
bool TerminationWatch::Consume() const {
    bool any = false;
    signalfd_siginfo info{};
    while (fd_ >= 0 && read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        any = true;
    }
    return any;
}

}  // namespace vorna::platform

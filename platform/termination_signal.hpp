// A stop request from outside (SIGTERM, SIGINT) as a descriptor an event loop can
// watch, instead of a handler that ends the process on the spot. The display process
// needs it: the agent ends display processes for a clear command, and a window that
// dies without closing would leave the screen saver switched off.
#pragma once

namespace vorna::platform {

class TerminationWatch {
  public:
    // Blocks SIGTERM and SIGINT for the calling thread and every thread started after
    // it: make it before any other thread exists.
    TerminationWatch();
    ~TerminationWatch();
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

    // Readable once a stop was requested; -1 when none could be made.
    int Descriptor() const { return fd_; }
    // Consumes the pending requests; true when there was one.
    bool Consume() const;

  private:
    int fd_ = -1;
};

}  // namespace vorna::platform

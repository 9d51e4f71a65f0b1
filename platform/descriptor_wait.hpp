// Waiting on a few descriptors with a deadline, woken early from another thread, and
// reading what a descriptor holds without blocking (the agent's launch channels).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace vorna::platform {

class DescriptorWait {
  public:
    DescriptorWait();
    ~DescriptorWait();
    DescriptorWait(const DescriptorWait&) = delete;
    DescriptorWait& operator=(const DescriptorWait&) = delete;

    // Until one of `fds` is readable (or closed by its peer), Wake() is called, or
    // `timeout` passes (negative: no limit). Returns the readable ones.
    std::vector<int> Wait(const std::vector<int>& fds, std::chrono::milliseconds timeout);
    void Wake();

  private:
    int wake_fd_ = -1;
};

enum class ReadState { kData, kNothing, kClosed };

// Appends what `fd` holds now, at most `limit` bytes in all in `into`.
ReadState ReadAvailable(int fd, std::string& into, std::size_t limit);
void CloseDescriptor(int fd);

}  // namespace vorna::platform

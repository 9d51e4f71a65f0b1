// AlertStopFlag: one per process. Cleared when a window starts; set by Dismiss, by the
// end of a countdown or by a clear command. Every window of the process ends once it
// is set.
#pragma once

#include <atomic>

namespace vorna::display {

class AlertStopFlag {
  public:
    void Clear() { value_.store(0); }
    void Set() { value_.store(1); }
    bool IsSet() const { return value_.load() == 1; }

  private:
    std::atomic<int> value_{0};
};

}  // namespace vorna::display

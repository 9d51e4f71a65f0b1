// The time source of the alert window and the balloon, so tests can move time on
// without waiting for it.
#pragma once

#include <chrono>

namespace vorna::display {

class AlertClock {
  public:
    virtual ~AlertClock() = default;
    // A monotonic time; only differences matter.
    virtual std::chrono::milliseconds Now() const = 0;
};

class SteadyAlertClock : public AlertClock {
  public:
    std::chrono::milliseconds Now() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
};

}  // namespace vorna::display

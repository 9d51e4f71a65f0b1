// A notifier that keeps the notices of a job run on a worker, so that the window shows
// them once the job is done (a worker never opens a window itself).
#pragma once

#include <mutex>
#include <vector>

#include "platform/notice.hpp"

namespace vorna::configurator {

class RecordingNotifier : public platform::Notifier {
  public:
    void Show(const platform::Notice& notice) override {
        std::lock_guard lock(mutex_);
        notices_.push_back(notice);
    }

    std::vector<platform::Notice> Take() {
        std::lock_guard lock(mutex_);
        return std::move(notices_);
    }

  private:
    std::mutex mutex_;
    std::vector<platform::Notice> notices_;
};

}  // namespace vorna::configurator

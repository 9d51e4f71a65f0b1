// What became of one broadcast or balloon the agent was to show: shown in at least one
// session (only then is it acknowledged), failed everywhere (with the reasons), or no
// user session to show it in.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace vorna::client {

enum class PresentationResult { kShown, kFailed, kNoSession };

struct PresentationOutcome {
    PresentationResult result = PresentationResult::kFailed;
    std::string reason;  // why not shown; empty when shown
};

// Called once per alert, from whichever thread learns the outcome.
using PresentationDone = std::function<void(const PresentationOutcome&)>;

// Joins the sessions' outcomes of one alert: shown as soon as one session reports its
// window; failed, with every session's reason, once all of them have failed.
class PresentationTally {
  public:
    PresentationTally(std::size_t sessions, PresentationDone done)
        : pending_(sessions), done_(std::move(done)) {}

    void Shown() {
        PresentationDone done;
        {
            std::lock_guard lock(mutex_);
            if (pending_ > 0) {
                --pending_;
            }
            if (reported_) {
                return;
            }
            reported_ = true;
            done = std::move(done_);
        }
        done({PresentationResult::kShown, {}});
    }

    void Failed(const std::string& reason) {
        PresentationDone done;
        std::string reasons;
        {
            std::lock_guard lock(mutex_);
            if (pending_ > 0) {
                --pending_;
            }
            reasons_ += (reasons_.empty() ? "" : "; ") + reason;
            if (reported_ || pending_ > 0) {
                return;
            }
            reported_ = true;
            done = std::move(done_);
            reasons = reasons_;
        }
        done({PresentationResult::kFailed, reasons});
    }

  private:
    std::mutex mutex_;
    std::size_t pending_;
    bool reported_ = false;
    std::string reasons_;
    PresentationDone done_;
};

}  // namespace vorna::client

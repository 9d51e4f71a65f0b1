// The notifier tests hand to the code under test: it records every notice, from any
// thread, and shows nothing.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notice.hpp"

namespace vorna::test {

class RecordingNotifier : public platform::Notifier {
  public:
    void Show(const platform::Notice& notice) override {
        std::lock_guard lock(mutex_);
        notices_.push_back(notice);
    }

    std::vector<platform::Notice> All() const {
        std::lock_guard lock(mutex_);
        return notices_;
    }
    std::size_t Count() const {
        std::lock_guard lock(mutex_);
        return notices_.size();
    }
    std::vector<std::string> Captions() const {
        std::vector<std::string> captions;
        for (const auto& notice : All()) {
            captions.push_back(notice.caption);
        }
        return captions;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& notice : All()) {
            texts.push_back(notice.text);
        }
        return texts;
    }
    // Whether a notice with exactly this text was shown.
    bool HasText(std::string_view text) const {
        const auto texts = Texts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        notices_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<platform::Notice> notices_;
};

}  // namespace vorna::test

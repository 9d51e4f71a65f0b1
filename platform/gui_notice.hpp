// The notifier of window programs: each notice is a real message box, shown on the GUI
// thread whichever thread raises it. The raising thread never waits for the box.
#pragma once

#include "platform/notice.hpp"

namespace vorna::platform {

// Object name of every notice box, so tests and scripts can find it.
inline constexpr const char* kNoticeBoxName = "noticeBox";

class GuiNotifier : public Notifier {
  public:
    // Without a running application the text goes to standard error instead.
    void Show(const Notice& notice) override;
};

}  // namespace vorna::platform

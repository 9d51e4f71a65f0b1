// Notices: configuration and environment problems that a person must see. A GUI
// process shows a message box; a daemon writes the text to the event log as a warning
// and to standard error, and never blocks on it.
#pragma once

#include <iosfwd>
#include <mutex>
#include <string>

namespace vorna::platform {

class EventLog;

enum class NoticeIcon { Error, Warning, Information };

struct Notice {
    std::string caption;
    std::string text;
    NoticeIcon icon = NoticeIcon::Error;
};

class Notifier {
  public:
    virtual ~Notifier() = default;
    virtual void Show(const Notice& notice) = 0;
};

// Event id of a notice in the event log; outside every program's message table.
inline constexpr unsigned kNoticeEventId = 100;

// The daemon's notifier: event-log warning (id kNoticeEventId, text "<caption>: <text>")
// plus the same as one line on the given stream, its line breaks turned into spaces.
class DaemonNotifier : public Notifier {
  public:
    DaemonNotifier(const EventLog& log, std::ostream& err);
    void Show(const Notice& notice) override;

  private:
    const EventLog& log_;
    std::ostream& err_;
    std::mutex err_mutex_;
};

}  // namespace vorna::platform

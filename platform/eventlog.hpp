// The event log: operational events of a program, written under its source name.
// Goes to the systemd journal (SYSLOG_IDENTIFIER = source, VORNA_EVENT_ID = id);
// with VORNA_EVENTLOG=<file> one line per event is appended to that file instead.
#pragma once

#include <string>
#include <string_view>

namespace vorna::platform {

enum class EventType { Information, Warning, Error };

class EventLog {
  public:
    // The target (journal or file) is chosen from the environment here, once.
    explicit EventLog(std::string source);

    // Never fails visibly: a failed write is dropped.
    void Write(EventType type, unsigned id, std::string_view text) const;

    const std::string& Source() const { return source_; }
    // The file events go to, empty when they go to the journal.
    const std::string& FilePath() const { return file_; }

  private:
    std::string source_;
    std::string file_;
};

// One event-log file line: fields separated by tabs, the text's backslashes, tabs,
// carriage returns and line feeds escaped as \\ \t \r \n so every event is one line.
//   <UTC ISO time>\t<source>\t<information|warning|error>\t<id>\t<text>
std::string FormatEventLine(std::string_view source, EventType type, unsigned id,
                            std::string_view text);

}  // namespace vorna::platform

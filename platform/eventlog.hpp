// The event log: operational events of a program, written under its source name.
// Goes to the systemd journal (SYSLOG_IDENTIFIER = source, PRIORITY from the type,
// VORNA_EVENT_ID = id, and any extra fields); with VORNA_EVENTLOG=<file> one line per
// event is appended to that file instead.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace vorna::platform {

enum class EventType { Information, Warning, Error };

// A field an admin can filter on beside the event's text (journalctl NAME=value).
// The name is upper-case letters, digits and '_', not starting with '_'; a field with
// any other name is left out, as the journal would refuse the whole event for it.
struct EventField {
    std::string_view name;
    std::string_view value;
};

// What the journal is handed for one event: its fields, each "NAME=value".
using JournalSink = std::function<void(std::span<const std::string> fields)>;

class EventLog {
  public:
    // The target (journal or file) is chosen from the environment here, once.
    explicit EventLog(std::string source);
    // Every event goes to `journal` instead of the system journal (never to a file).
    EventLog(std::string source, JournalSink journal);

    // Never fails visibly: a failed write is dropped.
    void Write(EventType type, unsigned id, std::string_view text,
               std::span<const EventField> fields = {}) const;

    const std::string& Source() const { return source_; }
    // The file events go to, empty when they go to the journal.
    const std::string& FilePath() const { return file_; }

  private:
    std::string source_;
    std::string file_;
    JournalSink journal_;
};

// An event's text as it is written: line feeds only (a carriage return before a line
// feed is dropped, a lone one becomes a line feed), no trailing line ends. The journal
// shows a text with carriage returns as a blob.
std::string EventTextLines(std::string_view text);

// One event-log file line: fields separated by tabs, the texts' backslashes, tabs,
// carriage returns and line feeds escaped as \\ \t \r \n so every event is one line.
// The extra fields follow the text, each as NAME=value, so a line without them reads
// as before:
//   <UTC ISO time>\t<source>\t<information|warning|error>\t<id>\t<text>[\t<NAME>=<value>]...
std::string FormatEventLine(std::string_view source, EventType type, unsigned id,
                            std::string_view text, std::span<const EventField> fields = {});

// True for a name the journal takes as a field of its own.
bool IsEventFieldName(std::string_view name);

}  // namespace vorna::platform

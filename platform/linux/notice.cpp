/*
 * Each notice goes to the event log as a warning, then to the error stream flattened to one line,
 * with the caption put in front when it has one. The mutex keeps lines from concurrent Show calls
 * from mixing.
 */
#include "platform/notice.hpp"

#include <ostream>

#include "platform/eventlog.hpp"

namespace vorna::platform {

namespace {

// Each run of line breaks becomes one space, so the notice stays one line.
std::string OneLine(std::string_view text) {
    std::string line;
    bool in_break = false;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            in_break = true;
            continue;
        }
        // A leading or trailing break adds no space; e.g. "a\r\n\nb" gives "a b".
        if (in_break && !line.empty()) {
            line += ' ';
        }
        in_break = false;
        line += c;
    }
    return line;
}

}  // namespace

DaemonNotifier::DaemonNotifier(const EventLog& log, std::ostream& err) : log_(log), err_(err) {}

void DaemonNotifier::Show(const Notice& notice) {
    std::string text = notice.caption.empty() ? notice.text : notice.caption + ": " + notice.text;
    log_.Write(EventType::Warning, kNoticeEventId, text);
    const std::string line = OneLine(text);
    std::lock_guard lock(err_mutex_);
    err_ << line << std::endl;
}

}  // namespace vorna::platform

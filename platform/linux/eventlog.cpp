/*
 * Records events either as tab-separated lines appended to the file named by VORNA_EVENTLOG or as
 * structured journal entries through a sink, sd_journal_sendv by default. Both paths normalise the
 * text with EventTextLines and keep only fields whose names pass IsEventFieldName. The file form
 * escapes backslashes, tabs and line breaks so each event stays on one line; the journal form
 * keeps line breaks inside MESSAGE.
 */
#include "platform/eventlog.hpp"

#include <fcntl.h>
#include <sys/uio.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "platform/environment.hpp"

namespace vorna::platform {

namespace {

std::string_view TypeName(EventType type) {
    switch (type) {
        case EventType::Warning:
            return "warning";
        case EventType::Error:
            return "error";
        case EventType::Information:
            break;
    }
    // Information and any value outside the enum both end up here.
    return "information";
}

// syslog priorities: informational, warning, error.
int Priority(EventType type) {
    switch (type) {
        case EventType::Warning:
            return 4;
        case EventType::Error:
            return 3;
        case EventType::Information:
            break;
    }
    // Any value outside the enum gets 6, like Information.
    return 6;
}

// Backslashes are doubled so an escape stays distinct from literal text: a line feed becomes
// backslash-n, while a literal backslash-n becomes three characters.
void AppendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
}

std::string UtcNow() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    // The ISO 8601 UTC form takes 20 characters of the 32; a failed strftime returns 0, giving an
    // empty string.
    std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return std::string(buf, n);
}

void AppendToFile(const std::string& path, const std::string& line) {
    // The mode 0640 applies only when the file is created; a file that cannot be opened loses the
    // event silently.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) {
        return;
    }
    // One write per line: with O_APPEND the kernel places each write whole at the end,
    // so lines of concurrent writers do not interleave.
    while (write(fd, line.data(), line.size()) < 0 && errno == EINTR) {
    }
    close(fd);
}

std::vector<std::string> JournalFields(std::string_view source, EventType type, unsigned id,
                                       std::string_view text, std::span<const EventField> fields) {
    std::vector<std::string> entry;
    entry.reserve(4 + fields.size());
    entry.push_back("MESSAGE=" + EventTextLines(text));
    entry.push_back("SYSLOG_IDENTIFIER=" + std::string(source));
    entry.push_back("PRIORITY=" + std::to_string(Priority(type)));
    // A caller field with one of these names passes the check and is added alongside, not in place
    // of it.
    entry.push_back("VORNA_EVENT_ID=" + std::to_string(id));
    for (const EventField& field : fields) {
        if (IsEventFieldName(field.name)) {
            entry.push_back(std::string(field.name) + "=" + std::string(field.value));
        }
    }
    return entry;
}

void SendToJournal(std::span<const std::string> fields) {
    // sd_journal_sendv keeps arbitrary bytes (line feeds, '%') in the fields as given.
    std::vector<iovec> entry;
    entry.reserve(fields.size());
    for (const std::string& field : fields) {
        // The iovecs point into the strings, which outlive the call; its result is ignored.
        entry.push_back({const_cast<char*>(field.data()), field.size()});
    }
    sd_journal_sendv(entry.data(), static_cast<int>(entry.size()));
}

}  // namespace

EventLog::EventLog(std::string source)
    : source_(std::move(source)),
      file_(GetEnv("VORNA_EVENTLOG").value_or("")),
      journal_(SendToJournal) {}

EventLog::EventLog(std::string source, JournalSink journal)
    : source_(std::move(source)), journal_(std::move(journal)) {}

void EventLog::Write(EventType type, unsigned id, std::string_view text,
                     std::span<const EventField> fields) const {
    // Write never throws: failures from allocation or the sink are swallowed.
    try {
        if (!file_.empty()) {
            AppendToFile(file_,
                         FormatEventLine(source_, type, id, EventTextLines(text), fields) + "\n");
        } else {
            const std::vector<std::string> entry = JournalFields(source_, type, id, text, fields);
            journal_(entry);
        }
    } catch (...) {
        // An event that cannot be written (out of memory) is dropped.
    }
}

std::string EventTextLines(std::string_view text) {
    std::string lines;
    lines.reserve(text.size());
    // CRLF and a lone CR both become LF, and trailing line feeds are trimmed: "a\r\nb\rc\n\n"
    // gives "a\nb\nc".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            lines += text[i];
        } else if (i + 1 == text.size() || text[i + 1] != '\n') {
            lines += '\n';
        }
    }
    while (!lines.empty() && lines.back() == '\n') {
        lines.pop_back();
    }
    return lines;
}

bool IsEventFieldName(std::string_view name) {
    // The journal's own limit on a field name's length.
    if (name.empty() || name.size() > 64 || name.front() == '_') {
        return false;
    }
    for (char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}

std::string FormatEventLine(std::string_view source, EventType type, unsigned id,
                            std::string_view text, std::span<const EventField> fields) {
    // The result looks like "<time>\tapp\twarning\t7\tdisk full\tDEVICE=sda"; field names pass
    // unescaped because the check allows only safe characters.
    std::string line = UtcNow();
    line += '\t';
    AppendEscaped(line, source);
    line += '\t';
    line += TypeName(type);
    line += '\t';
    line += std::to_string(id);
    line += '\t';
    AppendEscaped(line, text);
    for (const EventField& field : fields) {
        if (IsEventFieldName(field.name)) {
            line += '\t';
            line += field.name;
            line += '=';
            AppendEscaped(line, field.value);
        }
    }
    return line;
}

}  // namespace vorna::platform

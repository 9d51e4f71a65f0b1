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
    return 6;
}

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
    std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return std::string(buf, n);
}

void AppendToFile(const std::string& path, const std::string& line) {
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

void SendToJournal(std::string_view source, EventType type, unsigned id, std::string_view text,
                   std::span<const EventField> fields) {
    // Message tables end their texts in line ends; the journal shows lines itself.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    std::string message = "MESSAGE=";
    message += text;
    std::string identifier = "SYSLOG_IDENTIFIER=";
    identifier += source;
    std::string priority = "PRIORITY=" + std::to_string(Priority(type));
    std::string event_id = "VORNA_EVENT_ID=" + std::to_string(id);
    std::vector<std::string> extra;
    for (const EventField& field : fields) {
        if (IsEventFieldName(field.name)) {
            extra.push_back(std::string(field.name) + "=" + std::string(field.value));
        }
    }
    // sd_journal_sendv keeps arbitrary bytes (line ends, '%') in the fields as given.
    std::vector<iovec> entry = {
        {message.data(), message.size()},
        {identifier.data(), identifier.size()},
        {priority.data(), priority.size()},
        {event_id.data(), event_id.size()},
    };
    for (std::string& field : extra) {
        entry.push_back({field.data(), field.size()});
    }
    sd_journal_sendv(entry.data(), static_cast<int>(entry.size()));
}

}  // namespace

EventLog::EventLog(std::string source)
    : source_(std::move(source)), file_(GetEnv("VORNA_EVENTLOG").value_or("")) {}

void EventLog::Write(EventType type, unsigned id, std::string_view text,
                     std::span<const EventField> fields) const {
    try {
        if (!file_.empty()) {
            AppendToFile(file_, FormatEventLine(source_, type, id, text, fields) + "\n");
        } else {
            SendToJournal(source_, type, id, text, fields);
        }
    } catch (...) {
        // An event that cannot be written (out of memory) is dropped.
    }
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

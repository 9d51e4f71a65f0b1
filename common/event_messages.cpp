/*
 * Holds the server and client event message tables and turns an event id plus insertion strings
 * into log text. EventWriter looks the id up in its table, strips the %r codes and fills in the %1
 * to %99 placeholders. It then writes the result through platform::EventLog. An id missing from
 * the table still produces an entry.
 */
#include "common/event_messages.hpp"

#include "common/product.hpp"

namespace vorna {

namespace {

// The ids have gaps, such as no 6-8 and no 11-19. FindEventMessage scans linearly, so if an id
// were listed twice, only its first entry would ever be found.
constexpr EventMessage kServerMessages[] = {
    {1, "First category event\r\n"},
    {2, "Second category event\r\n"},
    {3,
     "Tarvel Emergency Alert Messaging System (VORNA) Server has started "
     "successfully.\r\n%r\r\n"},
    {4, "Tarvel Emergency Alert Messaging System (VORNA) Server has stopped.\r\n%r\r\n"},
    {5, "The VORNA server is now accepting connections on port [%1].\r\n"},
    {9,
     "VORNA authentication request has been received and processed:\r\n"
     "%r \tUser Name:\t%1\r\n"
     "%r \tDomain:\t\t%2\r\n"
     "%r \tGroup:\t\t%3\r\n"
     "%r \tResult:\t\t%4\r\n"
     "%r%5\r\n"},
    {10, "The VORNA server cannot accept connections on port [%1]: %2.\r\n"},
    {20,
     "VORNA alert %1 accepted from user [%2] at [%3]: %4, level %5, to %6; sent to %7 "
     "connections.\r\nMessage: %8\r\n"},
    {21, "VORNA directory changed by user [%1] at [%2]: %3 %4 [%5].\r\n"},
    {22,
     "The VORNA server refused %1 logon requests in the last %2 seconds: its logon queue "
     "was full. Most came from: %3.\r\n"},
    {23,
     "No VORNA manager can log on: \"SenderUsername\" and \"SenderPassword\" are not both "
     "set and domain authentication is off. Set them with vornaconfig or vornareg.\r\n"},
    {24, "The VORNA server cannot read its settings from [%1]: %2.\r\n"},
    {30,
     "The VORNA alert [%1] has ended (%2).\r\n"
     "%r \tExercise:\t\t%3\r\n"
     "%r \tRecipients:\t\t%4\r\n"
     "%r \tShown:\t\t\t%5\r\n"
     "%r \tCleared:\t\t%6\r\n"
     "%r \tSent, no answer:\t%7\r\n"
     "%r \tFailed to show:\t\t%8\r\n"
     "%r \tNo user session:\t%9\r\n"
     "%r \tNot connected:\t\t%10\r\n"},
};

// Client ids are looked up apart from server ids, so the same number, such as 5, names a different
// event in each table.
constexpr EventMessage kClientMessages[] = {
    {1, "First category event\r\n"},
    {2, "Second category event\r\n"},
    {5, "Tarvel Emergency Alert Messaging System (VORNA) Client has started successfully.\r\n"},
    {6, "Tarvel Emergency Alert Messaging System (VORNA) Client has stopped.\r\n"},
    {7, "The VORNA client has connected to the VORNA server [%1:%2].\r\n"},
    {8, "The VORNA client has disconnected from the VORNA server [%1:%2].\r\n"},
    {12,
     "A VORNA Broadcast has been received.  Message body follows: \r\n"
     "%r%r\r\n%1\r\n%r%r\r\n"},
    {13, "A VORNA Silent Test has been received. \r\n"},
    {14, "The VORNA Broadcast has been dismissed by the user.\r\n"},
    {15, "The VORNA Broadcast has been dismissed by the AutoDismiss timer.\r\n"},
    {16, "The VORNA Broadcast has been dismissed remotely by a VORNA Manager.\r\n"},
    {17,
     "The VORNA client refused the server [%1:%2]: its key %3 is not the trusted key %4.  "
     "Nothing from it is shown or acknowledged.\r\n"},
    {18,
     "The VORNA client trusts the server [%1:%2] on first use: its key %3 is recorded and "
     "any other key will be refused.\r\n"},
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The tables' "%r" codes made extra line breaks in the Windows viewer; in a log of line
// feeds they would only add empty lines (or, as lone carriage returns, spoil the text).
std::string WithoutReturnCodes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // A '%' followed by 'r' is dropped along with the r. Any other pair is copied as two
    // characters, so its second character is never read as a new code; "%%r" stays "%%r". A '%' at
    // the very end is copied alone.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size()) {
            if (text[i + 1] == 'r') {
                ++i;
                continue;
            }
            out += text[i++];  // "%%" and "%1" stay whole
        }
        out += text[i];
    }
    return out;
}

}  // namespace

std::span<const EventMessage> ServerEventMessages() {
    return kServerMessages;
}

std::span<const EventMessage> ClientEventMessages() {
    return kClientMessages;
}

std::optional<std::string_view> FindEventMessage(std::span<const EventMessage> table, unsigned id) {
    for (const auto& message : table) {
        if (message.id == id) {
            return message.text;
        }
    }
    return std::nullopt;
}

std::string FormatEventMessage(std::string_view text, std::span<const std::string> strings) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' as the last character has no code after it and is copied as it is.
        if (text[i] != '%' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char next = text[i + 1];
        if (next == 'r') {
            out += '\r';
            ++i;
        } else if (next == '%') {
            out += '%';
            ++i;
        } else if (IsDigit(next) && next != '0') {
            // At most two digits are taken. In "%10" the number is 10, while "%123" reads 12 and
            // leaves 3 as plain text.
            std::size_t end = i + 2;
            if (end < text.size() && IsDigit(text[end])) {
                ++end;
            }
            std::size_t number = 0;
            for (std::size_t k = i + 1; k < end; ++k) {
                number = number * 10 + static_cast<std::size_t>(text[k] - '0');
            }
            // The number is at least 1 here, because the first digit is not 0. With two strings,
            // "%2" becomes strings[1] and "%3" stays as written.
            if (number <= strings.size()) {
                out += strings[number - 1];
            } else {
                out.append(text.substr(i, end - i));
            }
            i = end - 1;
        } else {
            // An unknown code such as "%0" or "%x" keeps the '%', and the next character is copied
            // on the following pass.
            out += '%';
        }
    }
    return out;
}

EventWriter::EventWriter(std::string source, std::span<const EventMessage> table)
    : log_(std::move(source)), table_(table) {}

EventWriter::EventWriter(platform::EventLog log, std::span<const EventMessage> table)
    : log_(std::move(log)), table_(table) {}

// Each factory pairs the service name used as the log source with that side's message table.
EventWriter EventWriter::ForServer() {
    return EventWriter(std::string(kServerServiceName), ServerEventMessages());
}

EventWriter EventWriter::ForClient() {
    return EventWriter(std::string(kClientServiceName), ClientEventMessages());
}

int EventWriter::WriteEvent(unsigned id, const std::vector<std::string>& strings) const {
    return WriteEvent(platform::EventType::Information, id, strings);
}

int EventWriter::WriteError(unsigned id, const std::vector<std::string>& strings) const {
    return WriteEvent(platform::EventType::Error, id, strings);
}

int EventWriter::WriteEvent(platform::EventType type, unsigned id,
                            const std::vector<std::string>& strings,
                            std::span<const platform::EventField> fields) const {
    try {
        std::string text;
        if (auto message = FindEventMessage(table_, id)) {
            // Return codes are stripped first, so the tables' %r codes never become carriage
            // returns, while their "\r\n" line ends pass through.
            text = FormatEventMessage(WithoutReturnCodes(*message), strings);
        } else {
            // For an unknown id, id 40 with the strings "a" and "b" gives "Event 40\r\na\r\nb".
            text = "Event " + std::to_string(id);
            for (const auto& s : strings) {
                text += "\r\n" + s;
            }
        }
        log_.Write(type, id, text, fields);
    } catch (...) {
        // Event writing never fails visibly.
    }
    // This always returns 0, since the catch above also swallows errors from formatting and from
    // the log write.
    return 0;
}

}  // namespace vorna

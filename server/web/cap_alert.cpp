/*
 * Reads CAP 1.2 alert XML with libxml2 into a CapMessage, checking the standard's required
 * elements and code values. It then turns a read message into an alert order or a clear, and
 * writes a sent alert back out as CAP XML. ReadCap walks the tree through the small helpers in the
 * anonymous namespace, which accept only elements in the CAP namespace and take the first match of
 * a name. ReadInfo does the same for each info block. ReadCapTime serves both ReadCap and
 * ReadInfo, and WriteCapTime produces text in the form ReadCapTime accepts. DecideCap works only
 * on a CapMessage that has already been read.
 */
#include "server/web/cap_alert.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <memory>

#include "platform/calendar.hpp"

namespace vorna::server::web {

namespace {

// Elements count only when their namespace URI equals this text exactly, so an unqualified alert,
// or one in another namespace, is refused at the root.
constexpr std::string_view kCapNamespace = "urn:oasis:names:tc:emergency:cap:1.2";
// Going past one of these counts is an error rather than a silent cut; only the field length is
// handled by truncation, in Text.
constexpr std::size_t kMaxInfos = 16;
constexpr std::size_t kMaxAreas = 64;
constexpr std::size_t kMaxReferences = 64;
constexpr std::size_t kMaxFieldLength = 4096;

// Deleter that lets DocPtr free the parsed or built document on every return path of ReadCap and
// WriteCap.
struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

std::string_view Name(const xmlNode* node) {
    return reinterpret_cast<const char*>(node->name);
}

// Only element nodes qualify, so text, comment and white-space nodes among the children are passed
// over; a missing namespace fails before href is read.
bool IsCapElement(const xmlNode* node, std::string_view name) {
    return node->type == XML_ELEMENT_NODE && Name(node) == name && node->ns != nullptr &&
           reinterpret_cast<const char*>(node->ns->href) == kCapNamespace;
}

// Takes the concatenated text of the node and its descendants, copies it and frees the libxml2
// buffer; a null content becomes empty.
std::string Text(const xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    // CAP values carry no meaningful outer white space.
    const auto first = text.find_first_not_of(" \t\r\n");
    // White space only counts as empty, which makes Required treat an element holding just spaces
    // as missing.
    if (first == std::string::npos) {
        return {};
    }
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    // Over-long values are cut to kMaxFieldLength bytes rather than refused.
    if (text.size() > kMaxFieldLength) {
        text.resize(kMaxFieldLength);
    }
    return text;
}

// Returns the first matching direct child only; later elements of the same name are not looked at
// through this helper.
const xmlNode* Child(const xmlNode* parent, std::string_view name) {
    for (const xmlNode* child = parent->children; child; child = child->next) {
        if (IsCapElement(child, name)) {
            return child;
        }
    }
    return nullptr;
}

bool OneOf(std::string_view value, std::initializer_list<std::string_view> allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// On success the trimmed text is in out. Callers chain these calls with ||, so the first missing
// element in their order is the one reported.
bool Required(const xmlNode* parent, std::string_view name, std::string& out, std::string& error) {
    const xmlNode* node = Child(parent, name);
    if (!node || (out = Text(node)).empty()) {
        error = "<" + std::string(name) + "> is required";
        return false;
    }
    return true;
}

// identifier and sender: no spaces, commas or restricted characters.
bool PlainToken(std::string_view text) {
    return text.find_first_of(" ,<&") == std::string_view::npos;
}

// Splits on single spaces, skipping the empty items that repeated spaces leave, and cuts each item
// at its first two commas. For example, "a,b,c d,e,f" gives two references, while "a,b" has no
// second comma and makes the whole list invalid. Everything after the second comma becomes sent. A
// 65th item is invalid too, and on any failure the result is empty.
std::vector<CapReference> ReadReferences(std::string_view text, bool& valid) {
    std::vector<CapReference> references;
    valid = true;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view item = text.substr(start, end - start);
        start = end + 1;
        if (item.empty()) {
            continue;
        }
        const auto first = item.find(',');
        const auto second = first == std::string_view::npos ? first : item.find(',', first + 1);
        if (second == std::string_view::npos || references.size() >= kMaxReferences) {
            valid = false;
            return {};
        }
        references.push_back({std::string(item.substr(0, first)),
                              std::string(item.substr(first + 1, second - first - 1)),
                              std::string(item.substr(second + 1))});
    }
    return references;
}

// The required fields are read first, so error names the first missing one; the value checks
// follow in a fixed order and the first failure returns. info may be partly filled on failure, and
// ReadCap then drops it.
bool ReadInfo(const xmlNode* node, CapInfo& info, std::string& error) {
    if (!Required(node, "event", info.event, error) ||
        !Required(node, "urgency", info.urgency, error) ||
        !Required(node, "severity", info.severity, error) ||
        !Required(node, "certainty", info.certainty, error)) {
        return false;
    }
    // At least one category must exist, and every category, not only the first, must hold one of
    // the twelve codes.
    if (!Child(node, "category")) {
        error = "<category> is required in <info>";
        return false;
    }
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (IsCapElement(child, "category") &&
            !OneOf(Text(child), {"Geo", "Met", "Safety", "Security", "Rescue", "Fire", "Health",
                                 "Env", "Transport", "Infra", "CBRNE", "Other"})) {
            error = "<category> has an unknown value";
            return false;
        }
    }
    if (!OneOf(info.urgency, {"Immediate", "Expected", "Future", "Past", "Unknown"})) {
        error = "<urgency> has an unknown value";
        return false;
    }
    if (!OneOf(info.severity, {"Extreme", "Severe", "Moderate", "Minor", "Unknown"})) {
        error = "<severity> has an unknown value";
        return false;
    }
    if (!OneOf(info.certainty, {"Observed", "Likely", "Possible", "Unlikely", "Unknown"})) {
        error = "<certainty> has an unknown value";
        return false;
    }
    if (const xmlNode* headline = Child(node, "headline")) {
        info.headline = Text(headline);
    }
    if (const xmlNode* description = Child(node, "description")) {
        info.description = Text(description);
    }
    if (const xmlNode* instruction = Child(node, "instruction")) {
        info.instruction = Text(instruction);
    }
    // An expires that is present but not in CAP form fails the whole info, whereas a missing one
    // leaves the timer unset.
    if (const xmlNode* expires = Child(node, "expires")) {
        info.expires = ReadCapTime(Text(expires));
        if (!info.expires) {
            error = "<expires> is not a CAP date-time";
            return false;
        }
    }
    // Each area must carry a non-empty areaDesc, and a 65th area is an error.
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (!IsCapElement(child, "area")) {
            continue;
        }
        std::string area;
        if (!Required(child, "areaDesc", area, error)) {
            return false;
        }
        if (info.areas.size() >= kMaxAreas) {
            error = "too many <area> elements";
            return false;
        }
        info.areas.push_back(std::move(area));
    }
    return true;
}

// Reads count decimal digits starting at at; a range past the end or any non-digit clears valid
// and yields 0. valid is never set back to true, so ReadCapTime can call this several times and
// test the flag once.
int Digits(std::string_view text, std::size_t at, std::size_t count, bool& valid) {
    int value = 0;
    if (at + count > text.size()) {
        valid = false;
        return 0;
    }
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            valid = false;
            return 0;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// xmlNewTextChild escapes the text, so alert content is written as character data. The copy gives
// c_str a terminating null.
void AddText(xmlNode* parent, const char* name, std::string_view text) {
    const std::string value(text);
    xmlNewTextChild(parent, nullptr, reinterpret_cast<const xmlChar*>(name),
                    reinterpret_cast<const xmlChar*>(value.c_str()));
}

}  // namespace

void InitialiseXml() {
    xmlInitParser();
}

// Checks the fixed 25-character layout by separator positions, then the digits and their ranges,
// then converts to UTC by undoing the offset.
std::optional<std::chrono::system_clock::time_point> ReadCapTime(std::string_view text) {
    // YYYY-MM-DDThh:mm:ss followed by +hh:mm or -hh:mm; "Z" is not allowed in CAP.
    if (text.size() != 25 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || (text[19] != '+' && text[19] != '-') ||
        text[22] != ':') {
        return std::nullopt;
    }
    bool valid = true;
    const int year = Digits(text, 0, 4, valid);
    const int month = Digits(text, 5, 2, valid);
    const int day = Digits(text, 8, 2, valid);
    const int hour = Digits(text, 11, 2, valid);
    const int minute = Digits(text, 14, 2, valid);
    const int second = Digits(text, 17, 2, valid);
    const int offset_hours = Digits(text, 20, 2, valid);
    const int offset_minutes = Digits(text, 23, 2, valid);
    // A day beyond the month's length is left to date.ok() below. Second 60 passes and rolls into
    // the next minute when added.
    if (!valid || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 60 ||
        offset_hours > 14 || offset_minutes > 59) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // The clock counts nanoseconds in 64 bits: years far from now would overflow it.
    if (!date.ok() || year < 1970 || year > 2200) {
        return std::nullopt;
    }
    auto time = std::chrono::sys_days(date) + std::chrono::hours(hour) +
                std::chrono::minutes(minute) + std::chrono::seconds(second);
    const auto offset = std::chrono::hours(offset_hours) + std::chrono::minutes(offset_minutes);
    // A plus offset means local time is ahead of UTC, so it is subtracted: 04:05:06+02:00 gives
    // 02:05:06 UTC, and -02:00 gives 06:05:06.
    time = text[19] == '+' ? time - offset : time + offset;
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(time);
}

// Writes the UTC calendar fields with a -00:00 offset, which ReadCapTime reads back as an offset
// of zero.
std::string WriteCapTime(std::chrono::system_clock::time_point time) {
    const std::tm utc = platform::UtcCalendar(time);
    std::array<char, 80> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02d-00:00",
                  utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    return text.data();
}

CapReadResult ReadCap(std::string_view xml) {
    CapReadResult result;
    // xmlReadMemory takes an int length, so a larger body is refused before the cast.
    if (xml.size() > static_cast<std::size_t>(INT32_MAX)) {
        result.error = "the body is too large";
        return result;
    }
    // No network, no entity substitution, no DTD loading, no messages on stderr.
    DocPtr doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "cap.xml", nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        result.error = "the body is not well-formed XML";
        return result;
    }
    // intSubset is set when the document carries a document type declaration, even one without
    // entities, so any such body is refused after parsing.
    if (doc->intSubset != nullptr) {
        result.error = "a document type declaration is not allowed";
        return result;
    }
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root || !IsCapElement(root, "alert")) {
        result.error = "the root element must be <alert> in the CAP 1.2 namespace";
        return result;
    }
    CapMessage message;
    // error aliases result.error, so every helper writes straight into the result; message stays
    // nullopt on every early return.
    std::string& error = result.error;
    if (!Required(root, "identifier", message.identifier, error) ||
        !Required(root, "sender", message.sender, error) ||
        !Required(root, "sent", message.sent, error) ||
        !Required(root, "status", message.status, error) ||
        !Required(root, "msgType", message.msg_type, error) ||
        !Required(root, "scope", message.scope, error)) {
        return result;
    }
    // A space or comma inside these would break the sender,identifier,sent triples that
    // ReadReferences splits on those characters.
    if (!PlainToken(message.identifier) || !PlainToken(message.sender)) {
        error = "<identifier> and <sender> must not hold spaces, commas, < or &";
        return result;
    }
    // sent is only checked here; the message keeps the text exactly as written.
    if (!ReadCapTime(message.sent)) {
        error = "<sent> is not a CAP date-time";
        return result;
    }
    if (!OneOf(message.status, {"Actual", "Exercise", "System", "Test", "Draft"})) {
        error = "<status> has an unknown value";
        return result;
    }
    if (!OneOf(message.msg_type, {"Alert", "Update", "Cancel", "Ack", "Error"})) {
        error = "<msgType> has an unknown value";
        return result;
    }
    if (!OneOf(message.scope, {"Public", "Restricted", "Private"})) {
        error = "<scope> has an unknown value";
        return result;
    }
    // Only the presence of restriction or addresses is checked; their content is not read.
    if (message.scope == "Restricted" && !Child(root, "restriction")) {
        error = "<restriction> is required for scope Restricted";
        return result;
    }
    if (message.scope == "Private" && !Child(root, "addresses")) {
        error = "<addresses> is required for scope Private";
        return result;
    }
    if (const xmlNode* references = Child(root, "references")) {
        bool valid = true;
        message.references = ReadReferences(Text(references), valid);
        if (!valid) {
            error = "<references> must be sender,identifier,sent triples separated by spaces";
            return result;
        }
    }
    // References are parsed before this check, so an Update, Cancel, Ack or Error whose references
    // element is empty or holds only spaces is refused.
    if (OneOf(message.msg_type, {"Update", "Cancel", "Ack", "Error"}) &&
        message.references.empty()) {
        error = "<references> is required for msgType " + message.msg_type;
        return result;
    }
    // Info blocks are read in document order; a 17th block returns an error before ReadInfo runs.
    for (const xmlNode* child = root->children; child; child = child->next) {
        if (!IsCapElement(child, "info")) {
            continue;
        }
        if (message.infos.size() >= kMaxInfos) {
            error = "too many <info> elements";
            return result;
        }
        CapInfo info;
        if (!ReadInfo(child, info, error)) {
            return result;
        }
        message.infos.push_back(std::move(info));
    }
    result.message = std::move(message);
    return result;
}

// Decides in a fixed order. System or Draft status and Ack or Error types are accepted with a
// note. Cancel becomes Clear without any info. Only after that is an info block needed. Only the
// first info is used.
std::optional<CapDecision> DecideCap(const CapMessage& message,
                                     std::chrono::system_clock::time_point now,
                                     std::string& error) {
    CapDecision decision;
    if (message.status == "System" || message.status == "Draft") {
        decision.note = "status " + message.status + " is not shown";
        return decision;
    }
    if (message.msg_type == "Ack" || message.msg_type == "Error") {
        decision.note = "msgType " + message.msg_type + " is not shown";
        return decision;
    }
    if (message.msg_type == "Cancel") {
        decision.action = CapAction::Clear;
        return decision;
    }
    if (message.infos.empty()) {
        error = "an alert to show needs an <info> block";
        return std::nullopt;
    }
    const CapInfo& info = message.infos.front();
    AlertOrder& order = decision.order;
    // Exercise and Test both come from status; Actual leaves the order's default kind.
    if (message.status == "Test") {
        order.kind = AlertKind::Test;
    }
    order.exercise = message.status == "Exercise";
    const std::string& severity = info.severity;
    // Severity maps to levels 5 down to 2, and anything else, including Unknown, maps to 1.
    // Immediate then adds one step, capped at 5: Severe gives 4 and then 5, and Minor gives 2 and
    // then 3.
    order.level = severity == "Extreme"    ? 5
                  : severity == "Severe"   ? 4
                  : severity == "Moderate" ? 3
                  : severity == "Minor"    ? 2
                                           : 1;
    if (info.urgency == "Immediate" && order.level < 5) {
        ++order.level;
    }
    // A test ends at level 0 after the urgency step, so its sound below is the default for level 0
    // unless urgency is Past.
    if (order.kind == AlertKind::Test) {
        order.level = 0;
    }
    order.sound = info.urgency == "Past" ? -1 : DefaultSoundForLevel(order.level);
    // An expiry 90 seconds after now gives a 90-second timer, capped at kMaxTimerSeconds. Less
    // than a whole second left is refused, with the reason in error.
    if (info.expires) {
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(*info.expires - now);
        if (left.count() < 1) {
            error = "the alert has already expired";
            return std::nullopt;
        }
        order.timer_seconds = static_cast<int>(std::min<long long>(left.count(), kMaxTimerSeconds));
    }
    // The headline falls back to event; description and instruction follow on their own lines when
    // they are present.
    std::string text = info.headline.empty() ? info.event : info.headline;
    for (const std::string* more : {&info.description, &info.instruction}) {
        if (!more->empty()) {
            text += "\n";
            text += *more;
        }
    }
    // Over-long text is cut rather than refused; the note records the cut while the action stays
    // Send.
    if (text.size() > kMaxMessageLength) {
        text.resize(kMaxMessageLength);
        decision.note = "the text was cut to 1023 bytes";
    }
    order.message = std::move(text);
    // Area descriptions become zone names, with duplicates dropped and first-seen order kept.
    for (const auto& area : info.areas) {
        if (std::find(order.zones.begin(), order.zones.end(), area) == order.zones.end()) {
            order.zones.push_back(area);
        }
    }
    decision.action = CapAction::Send;
    return decision;
}

// Builds a new CAP document with scope Public, category Safety, urgency Immediate and certainty
// Observed. Status and msgType come from the flags, with test taking precedence over exercise.
std::string WriteCap(const CapOut& alert) {
    DocPtr doc(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
    xmlNode* root = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>("alert"));
    xmlDocSetRootElement(doc.get(), root);
    // The namespace is declared without a prefix and set on root; children created with a null
    // namespace inherit it, so the output passes IsCapElement.
    xmlSetNs(root, xmlNewNs(root, reinterpret_cast<const xmlChar*>(kCapNamespace.data()), nullptr));
    AddText(root, "identifier", alert.identifier);
    AddText(root, "sender", alert.sender);
    AddText(root, "sent", WriteCapTime(alert.sent));
    AddText(root, "status", alert.test ? "Test" : alert.exercise ? "Exercise" : "Actual");
    AddText(root, "msgType", alert.cleared ? "Cancel" : "Alert");
    AddText(root, "scope", "Public");
    // A cleared alert references itself by its own sender, identifier and sent time, which meets
    // ReadCap's rule that a Cancel needs references.
    if (alert.cleared) {
        AddText(root, "references",
                alert.sender + "," + alert.identifier + "," + WriteCapTime(alert.sent));
    }
    xmlNode* info = xmlNewChild(root, nullptr, reinterpret_cast<const xmlChar*>("info"), nullptr);
    AddText(info, "category", "Safety");
    AddText(info, "event", "Alert " + std::string(LevelName(alert.level)));
    AddText(info, "urgency", "Immediate");
    // Levels 0 and 1 both write Unknown, 2 to 5 write Minor to Extreme, and any level outside 0 to
    // 5 is written as Severe.
    static constexpr std::array<std::string_view, 6> kSeverity{"Unknown",  "Unknown", "Minor",
                                                               "Moderate", "Severe",  "Extreme"};
    AddText(info, "severity",
            alert.level >= 0 && alert.level <= 5 ? kSeverity[static_cast<std::size_t>(alert.level)]
                                                 : std::string_view("Severe"));
    AddText(info, "certainty", "Observed");
    // expires is sent plus the timer, so a 300-second timer gives an expires five minutes after
    // sent.
    if (alert.timer_seconds) {
        AddText(info, "expires",
                WriteCapTime(alert.sent + std::chrono::seconds(*alert.timer_seconds)));
    }
    // The headline takes the first 160 bytes of the message, while description carries all of it.
    AddText(info, "headline", alert.message.substr(0, 160));
    AddText(info, "description", alert.message);
    const std::vector<std::string> everybody{"Everybody"};
    // An alert without zones is written with a single area named Everybody.
    for (const auto& zone : alert.zones.empty() ? everybody : alert.zones) {
        xmlNode* area =
            xmlNewChild(info, nullptr, reinterpret_cast<const xmlChar*>("area"), nullptr);
        AddText(area, "areaDesc", zone);
    }
    xmlChar* out = nullptr;
    int size = 0;
    // Dumps the document indented, as UTF-8. The libxml2 buffer is copied into the string and
    // freed, and DocPtr frees the document.
    xmlDocDumpFormatMemoryEnc(doc.get(), &out, &size, "UTF-8", 1);
    std::string text(reinterpret_cast<const char*>(out), static_cast<std::size_t>(size));
    xmlFree(out);
    return text;
}

}  // namespace vorna::server::web

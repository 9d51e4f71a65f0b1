// CAP 1.2 messages for the tests: one well-formed alert whose parts a test changes, and
// the malformed set every reader must refuse.
#pragma once

#include <string>
#include <vector>

namespace vorna::server::web {

// Each field's default makes an Actual Alert that readers accept. Tests copy the sample and change
// one field, and Xml() pastes field values in without escaping, so a changed field can also break
// the XML itself.
struct CapSample {
    std::string identifier = "KAT-2026-0001";
    std::string sender = "fire-panel@example.org";
    std::string sent = "2026-12-13T03:59:00-00:00";
    std::string status = "Actual";
    std::string msg_type = "Alert";
    std::string scope = "Public";
    // Used for every msgType but Alert.
    std::string references = "fire-panel@example.org,KAT-2026-0000,2026-12-13T03:50:00-00:00";
    std::string severity = "Severe";
    std::string urgency = "Expected";
    // Left empty, the expires element is omitted. Likewise, with no areas, no area element is
    // written.
    std::string expires;
    std::vector<std::string> areas;

    // Elements are always written in the same order; references goes after scope and only for
    // msgTypes other than Alert, and the optional expires and area elements go inside info.
    std::string Xml() const {
        std::string xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<alert xmlns=\"urn:oasis:names:tc:emergency:cap:1.2\">\n"
            "  <identifier>" +
            identifier +
            "</identifier>\n"
            "  <sender>" +
            sender +
            "</sender>\n"
            "  <sent>" +
            sent +
            "</sent>\n"
            "  <status>" +
            status +
            "</status>\n"
            "  <msgType>" +
            msg_type +
            "</msgType>\n"
            "  <scope>" +
            scope + "</scope>\n";
        if (msg_type != "Alert") {
            xml += "  <references>" + references + "</references>\n";
        }
        xml +=
            "  <info>\n    <category>Fire</category>\n    <event>Fire alarm</event>\n"
            "    <urgency>" +
            urgency +
            "</urgency>\n"
            "    <severity>" +
            severity +
            "</severity>\n"
            "    <certainty>Observed</certainty>\n";
        if (!expires.empty()) {
            xml += "    <expires>" + expires + "</expires>\n";
        }
        xml +=
            "    <headline>Headline</headline>\n"
            "    <description>What happened</description>\n"
            "    <instruction>What to do</instruction>\n";
        // Each area gets its own element and duplicates are kept, so any removal of repeated zones
        // is left to the reader.
        for (const auto& area : areas) {
            xml += "    <area><areaDesc>" + area + "</areaDesc></area>\n";
        }
        xml += "  </info>\n</alert>\n";
        return xml;
    }
};

// A document the CAP reader must refuse, with error_part, a substring expected in the reader's
// error text.
struct MalformedCap {
    std::string name;
    std::string xml;
    std::string error_part;
};

inline std::vector<MalformedCap> MalformedCapSamples() {
    std::vector<MalformedCap> set;
    // Starts from the valid default and applies one change, so each case has exactly one reason to
    // fail.
    const auto with = [&](const std::string& name, auto change, const std::string& error) {
        CapSample sample;
        change(sample);
        set.push_back({name, sample.Xml(), error});
    };
    // Changes the default XML text in one place. from must occur in that text; otherwise find
    // gives npos and replace throws std::out_of_range.
    const auto replaced = [&](const std::string& name, const std::string& from,
                              const std::string& to, const std::string& error) {
        std::string xml = CapSample().Xml();
        xml.replace(xml.find(from), from.size(), to);
        set.push_back({name, xml, error});
    };
    // These four are not well-formed XML at all: empty, plain text, a document cut off at 200
    // characters with elements left open, and JSON.
    set.push_back({"empty", "", "not well-formed"});
    set.push_back({"not xml", "fire!", "not well-formed"});
    set.push_back({"unclosed", CapSample().Xml().substr(0, 200), "not well-formed"});
    set.push_back({"json", "{\"alert\":1}", "not well-formed"});
    // This one and the two namespace changes are well-formed, but the root is not a CAP 1.2 alert
    // element, so each fails on the root check.
    set.push_back(
        {"other root", "<notice xmlns=\"urn:oasis:names:tc:emergency:cap:1.2\"/>", "root element"});
    replaced("CAP 1.1 namespace", "cap:1.2", "cap:1.1", "root element");
    replaced("no namespace", " xmlns=\"urn:oasis:names:tc:emergency:cap:1.2\"", "", "root element");
    // Both cases with entities expect the error to name the document type, so the reader refuses
    // any DOCTYPE instead of expanding or loading entities.
    set.push_back({"entity expansion",
                   "<?xml version=\"1.0\"?><!DOCTYPE alert [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                   "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><alert "
                   "xmlns=\"urn:oasis:names:tc:emergency:cap:1.2\">&b;</alert>",
                   "document type"});
    set.push_back({"external entity",
                   "<?xml version=\"1.0\"?><!DOCTYPE alert [<!ENTITY x SYSTEM "
                   "\"file:///etc/passwd\">]><alert "
                   "xmlns=\"urn:oasis:names:tc:emergency:cap:1.2\">&x;</alert>",
                   "document type"});
    with(
        "no identifier", [](CapSample& s) { s.identifier = ""; }, "<identifier> is required");
    // A lone space counts as no sender, so blank values are treated as missing.
    with(
        "no sender", [](CapSample& s) { s.sender = " "; }, "<sender> is required");
    // Sender and identifier must not contain a space or a comma, since references joins the three
    // values with commas and separates the triples with spaces.
    with(
        "sender with a space", [](CapSample& s) { s.sender = "fire panel"; }, "<sender>");
    with(
        "identifier with a comma", [](CapSample& s) { s.identifier = "a,b"; }, "<identifier>");
    with(
        "no sent", [](CapSample& s) { s.sent = ""; }, "<sent> is required");
    // A time ending in Z is refused; the reader takes only numeric offsets such as -00:00.
    with(
        "sent in Z form", [](CapSample& s) { s.sent = "2026-12-13T03:59:00Z"; }, "<sent>");
    with(
        "unknown status", [](CapSample& s) { s.status = "Real"; }, "<status>");
    // Status values are matched case-sensitively.
    with(
        "status in lower case", [](CapSample& s) { s.status = "actual"; }, "<status>");
    with(
        "unknown msgType", [](CapSample& s) { s.msg_type = "Warning"; }, "<msgType>");
    with(
        "unknown scope", [](CapSample& s) { s.scope = "Everybody"; }, "<scope>");
    // The sample never writes restriction or addresses, so these scopes fail because their extra
    // element is missing.
    with(
        "restricted without restriction", [](CapSample& s) { s.scope = "Restricted"; },
        "<restriction>");
    with(
        "private without addresses", [](CapSample& s) { s.scope = "Private"; }, "<addresses>");
    with(
        "cancel without references",
        [](CapSample& s) {
            s.msg_type = "Cancel";
            s.references = "";
        },
        "<references>");
    // Two values are not a sender, identifier, sent triple.
    with(
        "references not triples",
        [](CapSample& s) {
            s.msg_type = "Cancel";
            s.references = "a,b";
        },
        "<references>");
    with(
        "unknown severity", [](CapSample& s) { s.severity = "Huge"; }, "<severity>");
    with(
        "unknown urgency", [](CapSample& s) { s.urgency = "Now"; }, "<urgency>");
    with(
        "bad expires", [](CapSample& s) { s.expires = "tomorrow"; }, "<expires>");
    // One area whose areaDesc is empty.
    with(
        "area without areaDesc", [](CapSample& s) { s.areas = {""}; }, "<areaDesc>");
    // These cases remove or change elements that CapSample always writes the same way.
    replaced("no event", "<event>Fire alarm</event>", "", "<event> is required");
    replaced("no category", "<category>Fire</category>", "", "<category>");
    replaced("unknown category", "<category>Fire</category>", "<category>Smoke</category>",
             "<category>");
    replaced("no certainty", "<certainty>Observed</certainty>", "", "<certainty>");
    return set;
}

}  // namespace vorna::server::web

// The web side's readers: the API's JSON, Alertmanager's webhook and CAP 1.2, each
// with good input, every kind of bad input it must refuse with a reason, and the
// tables that turn them into alerts.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "server/web/cap_alert.hpp"
#include "server/web/json_alert_reader.hpp"
#include "tests/web/cap_samples.hpp"

namespace vorna::server::web {
namespace {

using namespace std::chrono_literals;

struct JsonCase {
    const char* body;
    // An empty error_part marks a body the reader must accept.
    const char* error_part;  // empty: accepted
};

TEST(AlertOrderJson, RefusesEveryBadInputWithItsReason) {
    // The accepted rows show the limits: level names are taken in any case, level 10 and sound -1
    // pass while level 11 and sound 6 fail, and repeated zones are allowed. timer must be a whole
    // number, and both 0 and 86401 are refused.
    const JsonCase cases[] = {
        {R"({"message":"Fire"})", ""},
        {R"({"message":"Fire","kind":"balloon","title":"T","level":"orange","sound":"none",)"
         R"("timer":30,"dismiss":false,"zones":["A","B","A"],"exercise":true})",
         ""},
        {R"({"message":"x","level":10,"sound":-1})", ""},
        {"", "not valid JSON"},
        {"{", "not valid JSON"},
        {"[1]", "must be a JSON object"},
        {R"({"message":""})", "\"message\" is required"},
        {R"({"message":5})", "\"message\" is required"},
        {R"({"text":"x"})", "unknown field \"text\""},
        {R"({"message":"x","kind":"siren"})", "\"kind\""},
        {R"({"message":"x","level":"Purple"})", "\"level\""},
        {R"({"message":"x","level":11})", "\"level\""},
        {R"({"message":"x","sound":6})", "\"sound\""},
        {R"({"message":"x","sound":"Pink"})", "\"sound\""},
        {R"({"message":"x","timer":0})", "\"timer\""},
        {R"({"message":"x","timer":86401})", "\"timer\""},
        {R"({"message":"x","timer":"10"})", "\"timer\""},
        {R"({"message":"x","timer":1.5})", "\"timer\""},
        {R"({"message":"x","dismiss":"no"})", "\"dismiss\""},
        {R"({"message":"x","exercise":1})", "\"exercise\""},
        {R"({"message":"x","zones":"A"})", "\"zones\""},
        {R"({"message":"x","zones":["A;B"]})", "each zone"},
        {R"({"message":"x","zones":["<x>"]})", "each zone"},
        {R"({"message":"x","zones":[""]})", "each zone"},
        {R"({"message":"x","zones":[1]})", "each zone"},
        {R"({"message":"x","title":7})", "\"title\""},
    };
    for (const auto& c : cases) {
        const auto result = ReadAlertOrderJson(c.body);
        // Tests the first character, so an empty error_part means the body must be accepted.
        if (*c.error_part == '\0') {
            EXPECT_TRUE(result.value) << c.body << ": " << result.error;
        } else {
            EXPECT_FALSE(result.value) << c.body;
            EXPECT_NE(result.error.find(c.error_part), std::string::npos)
                << c.body << " gave: " << result.error;
        }
    }
}

TEST(AlertOrderJson, EdgesOfSizeAndNesting) {
    // 1023 characters of text are accepted and 1024 are refused.
    EXPECT_TRUE(ReadAlertOrderJson(R"({"message":")" + std::string(1023, 'a') + "\"}").value);
    EXPECT_FALSE(ReadAlertOrderJson(R"({"message":")" + std::string(1024, 'a') + "\"}").value);
    // Deep nesting is refused before the parser recurses into it.
    const auto deep = ReadAlertOrderJson(std::string(100000, '[') + std::string(100000, ']'));
    EXPECT_NE(deep.error.find("nests too deeply"), std::string::npos);
    // Brackets inside strings are text, not nesting.
    EXPECT_TRUE(ReadAlertOrderJson(R"({"message":")" + std::string(100, '[') + "\"}").value);
}

TEST(AlertOrderJson, DefaultsAndTheWireRequest) {
    auto order = ReadAlertOrderJson(
        R"({"message":"Gas leak","level":"Yellow","zones":["Lab","Hall"],"exercise":true})");
    ASSERT_TRUE(order.value);
    // No sound was given, so the sound comes from the level: Yellow gives 3.
    EXPECT_EQ(order.value->sound, 3);  // the level's own sound
    // block is empty when the order cannot be put on the wire safely.
    auto wire = BuildWireRequest(*order.value);
    ASSERT_TRUE(wire.block);
    // Zones end with semicolons, the exercise prefix is added to the text, the timer is -1 when
    // none is given, and the block ends with the "#EndOfLine." terminator.
    EXPECT_NE(wire.block->find("<BroadcastMessage>0</BroadcastMessage>"), std::string::npos);
    EXPECT_NE(wire.block->find("<AlertZone>Lab;Hall;</AlertZone>"), std::string::npos);
    EXPECT_NE(wire.block->find("<AlertMessage>EXERCISE - Gas leak</AlertMessage>"),
              std::string::npos);
    EXPECT_NE(wire.block->find("<AlertTimer>-1</AlertTimer>"), std::string::npos);
    EXPECT_TRUE(wire.block->ends_with("#EndOfLine."));

    // A text that would end the agents' message early is refused, not sent cut.
    auto sneaky = ReadAlertOrderJson(R"({"message":"a</AlertMessage><AlertLevel>0"})");
    // The JSON reader accepts this text; it is the wire builder that refuses it.
    ASSERT_TRUE(sneaky.value);
    EXPECT_FALSE(BuildWireRequest(*sneaky.value).block);
}

TEST(AlertmanagerWebhook, MapsFiringAlertsAndClearsWhenAllResolved) {
    // Only the firing alerts count. The first one has no summary, so its alertname is used; the
    // second uses its summary. The two are joined with "; ", the highest severity, critical, gives
    // level 5, and the vorna_zone label picks the zone.
    auto firing = ReadAlertmanagerJson(R"({"status":"firing","alerts":[
        {"status":"firing","labels":{"alertname":"DiskFull","severity":"warning"}},
        {"status":"firing","labels":{"alertname":"Down","severity":"critical","vorna_zone":"Ops"},
         "annotations":{"summary":"Web server down"}},
        {"status":"resolved","labels":{"alertname":"Old","severity":"critical"}}]})");
    ASSERT_TRUE(firing.value) << firing.error;
    EXPECT_FALSE(firing.value->clear);
    EXPECT_EQ(firing.value->order.message, "DiskFull; Web server down");
    EXPECT_EQ(firing.value->order.level, 5);
    EXPECT_EQ(firing.value->order.zones, std::vector<std::string>{"Ops"});

    auto info =
        ReadAlertmanagerJson(R"({"alerts":[{"labels":{"alertname":"A","severity":"info"}}]})");
    ASSERT_TRUE(info.value);
    EXPECT_EQ(info.value->order.level, 1);

    auto resolved = ReadAlertmanagerJson(
        R"({"status":"resolved","alerts":[{"status":"resolved","labels":{"alertname":"A"}}]})");
    ASSERT_TRUE(resolved.value);
    EXPECT_TRUE(resolved.value->clear);

    // Refused: no alerts list, alerts given as an object, a list entry that is not an object, and
    // text that is not JSON.
    for (const char* bad : {"{}", R"({"alerts":{}})", R"({"alerts":[5]})", "nope"}) {
        EXPECT_FALSE(ReadAlertmanagerJson(bad).value) << bad;
    }
}

TEST(CapTime, ReadsOffsetsAndRefusesWhatIsNoCapTime) {
    // Times with different offsets read to the same instant: 06:00 at +02:00 equals 04:00 at
    // -00:00.
    const auto utc = ReadCapTime("2026-12-13T04:00:00-00:00");
    ASSERT_TRUE(utc);
    EXPECT_EQ(ReadCapTime("2026-12-13T06:00:00+02:00"), utc);
    // Written times always use the -00:00 form.
    EXPECT_EQ(WriteCapTime(*utc), "2026-12-13T04:00:00-00:00");
    // Refused: the Z form, a space instead of T, a day the month lacks, month 13, hour 24, empty
    // text, a non-digit offset, and instants outside the clock's range.
    for (const char* bad :
         {"2026-12-13T04:00:00Z", "2026-12-13 04:00:00-00:00", "2026-02-30T04:00:00-00:00",
          "2026-13-01T04:00:00-00:00", "2026-12-13T24:00:00-00:00", "", "2026-12-13T04:00:00-0x:00",
          // Beyond the clock's range: would overflow it (found by fuzzing).
          "9999-12-31T23:59:59-00:00", "0001-01-01T00:00:00+14:00"}) {
        EXPECT_FALSE(ReadCapTime(bad)) << bad;
    }
}

// Every status with every msgType: what is read, and what it becomes.
TEST(CapReader, EveryStatusAndMessageType) {
    // Called before every ReadCap in these tests.
    InitialiseXml();
    // A fixed now keeps expiry decisions independent of the real clock.
    const auto now = *ReadCapTime("2026-12-13T04:00:00-00:00");
    for (const char* status : {"Actual", "Exercise", "System", "Test", "Draft"}) {
        for (const char* type : {"Alert", "Update", "Cancel", "Ack", "Error"}) {
            CapSample sample;
            sample.status = status;
            sample.msg_type = type;
            const std::string xml = sample.Xml();
            SCOPED_TRACE(std::string(status) + "/" + type);
            auto read = ReadCap(xml);
            ASSERT_TRUE(read.message) << read.error << "\n" << xml;
            std::string error;
            auto decision = DecideCap(*read.message, now, error);
            ASSERT_TRUE(decision) << error;
            const std::string_view s = status;
            const std::string_view t = type;
            // System and Draft statuses, and the Ack and Error types, are ignored whatever else
            // the message says; otherwise a Cancel clears, and Alert or Update sends.
            if (s == "System" || s == "Draft" || t == "Ack" || t == "Error") {
                EXPECT_EQ(decision->action, CapAction::Ignore);
            } else if (t == "Cancel") {
                EXPECT_EQ(decision->action, CapAction::Clear);
            } else {
                EXPECT_EQ(decision->action, CapAction::Send);
                EXPECT_EQ(decision->order.exercise, s == "Exercise");
                EXPECT_EQ(decision->order.kind == AlertKind::Test, s == "Test");
            }
        }
    }
}

TEST(CapReader, SeverityUrgencyExpiresAndAreasMakeTheAlert) {
    InitialiseXml();
    const auto now = *ReadCapTime("2026-12-13T04:00:00-00:00");
    struct Case {
        const char* severity;
        const char* urgency;
        int level;
        int sound;
    };
    // Severity maps Extreme to 5, Severe to 4, Moderate to 3, Minor to 2 and Unknown to 1.
    // Immediate urgency lifts the level by one up to a maximum of 5: Minor/Immediate gives 3. Past
    // urgency keeps the level but gives sound -1. Otherwise the sound equals the level.
    const Case cases[] = {
        {"Extreme", "Expected", 5, 5}, {"Severe", "Expected", 4, 4},
        {"Moderate", "Future", 3, 3},  {"Minor", "Unknown", 2, 2},
        {"Unknown", "Expected", 1, 1}, {"Severe", "Immediate", 5, 5},
        {"Minor", "Immediate", 3, 3},  {"Extreme", "Immediate", 5, 5},
        {"Moderate", "Past", 3, -1},
    };
    for (const auto& c : cases) {
        CapSample sample;
        sample.severity = c.severity;
        sample.urgency = c.urgency;
        // Ten minutes after now, so the timer becomes 600 seconds.
        sample.expires = "2026-12-13T04:10:00-00:00";
        // The repeated "Lab" is dropped and first-seen order kept, giving "Lab", "Hall".
        sample.areas = {"Lab", "Hall", "Lab"};
        auto read = ReadCap(sample.Xml());
        ASSERT_TRUE(read.message) << read.error;
        std::string error;
        auto decision = DecideCap(*read.message, now, error);
        ASSERT_TRUE(decision) << error;
        EXPECT_EQ(decision->order.level, c.level) << c.severity << "/" << c.urgency;
        EXPECT_EQ(decision->order.sound, c.sound) << c.severity << "/" << c.urgency;
        EXPECT_EQ(decision->order.timer_seconds, 600);
        EXPECT_EQ(decision->order.zones, (std::vector<std::string>{"Lab", "Hall"}));
        // The message is built from headline, description and instruction, joined by newlines.
        EXPECT_EQ(decision->order.message, "Headline\nWhat happened\nWhat to do");
    }
    CapSample expired;
    // One second before now, which is enough to be refused as expired.
    expired.expires = "2026-12-13T03:59:59-00:00";
    auto read = ReadCap(expired.Xml());
    ASSERT_TRUE(read.message);
    std::string error;
    EXPECT_FALSE(DecideCap(*read.message, now, error));
    EXPECT_NE(error.find("expired"), std::string::npos);
}

TEST(CapReader, RefusesTheMalformedSet) {
    InitialiseXml();
    for (const auto& sample : MalformedCapSamples()) {
        auto read = ReadCap(sample.xml);
        EXPECT_FALSE(read.message) << sample.name;
        EXPECT_NE(read.error.find(sample.error_part), std::string::npos)
            << sample.name << " gave: " << read.error;
    }
}

TEST(CapWriter, WhatIsWrittenReadsBack) {
    InitialiseXml();
    CapOut out;
    out.identifier = "20261213040000-0001";
    out.sender = "vorna.example.org";
    out.sent = *ReadCapTime("2026-12-13T04:00:00-00:00");
    out.exercise = true;
    // The ampersand and angle brackets must be escaped by the writer for the text to read back
    // unchanged.
    out.message = "Fire & smoke <here>";
    // Level 4 is written as severity Severe.
    out.level = 4;
    out.timer_seconds = 90;
    out.zones = {"Lab"};
    auto read = ReadCap(WriteCap(out));
    ASSERT_TRUE(read.message) << read.error;
    EXPECT_EQ(read.message->identifier, out.identifier);
    EXPECT_EQ(read.message->status, "Exercise");
    ASSERT_EQ(read.message->infos.size(), 1u);
    EXPECT_EQ(read.message->infos[0].description, out.message);
    EXPECT_EQ(read.message->infos[0].severity, "Severe");
    EXPECT_EQ(read.message->infos[0].areas, std::vector<std::string>{"Lab"});
    // expires is written as sent plus the timer, here 90 seconds later.
    EXPECT_EQ(read.message->infos[0].expires, out.sent + 90s);

    // A cleared alert is written as a Cancel whose one reference names the alert's own identifier.
    out.cleared = true;
    auto cancel = ReadCap(WriteCap(out));
    ASSERT_TRUE(cancel.message) << cancel.error;
    EXPECT_EQ(cancel.message->msg_type, "Cancel");
    ASSERT_EQ(cancel.message->references.size(), 1u);
    EXPECT_EQ(cancel.message->references[0].identifier, out.identifier);
}

}  // namespace
}  // namespace vorna::server::web

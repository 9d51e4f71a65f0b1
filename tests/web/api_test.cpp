// The HTTP API of a real server, with simulated agents and a curl client: every call's
// success and error answers, tokens and their revocation, manager sessions with CSRF
// protection, CAP in and out, the monitoring webhook, and the audit trail.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/eventually.hpp"
#include "tests/web/cap_samples.hpp"
#include "tests/web/web_fixture.hpp"

namespace vorna::test::web {
namespace {

using nlohmann::json;

constexpr const char* kAgentA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr const char* kAgentB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// Parses with exceptions turned off, so a body that is not JSON gives a discarded value instead of
// throwing; its is_object() and contains() are false, which lets callers test the answer rather
// than catch.
json Json(const HttpAnswer& answer) {
    return json::parse(answer.body, nullptr, false);
}

// Polls until the alert's report shows `seen` acknowledgements.
json WaitForReport(const HttpClient& client, const std::string& auth, const std::string& id,
                   std::size_t seen) {
    // Declared outside the lambda and captured by reference, so the last report fetched is what
    // the function returns.
    json report;
    Eventually(
        [&] {
            // The report is fetched afresh on every try; a 404 or a body that is not JSON is not
            // an object and counts as not yet.
            report = Json(client.Request("GET", "/api/v1/alerts/" + id + "/report", {auth}));
            // value("seen", 0u) falls back to 0 when the key is absent, so a report without a
            // "seen" count keeps the wait going.
            return report.is_object() && report.value("seen", 0u) >= seen;
        },
        10s, 20ms);
    return report;
}

// One row of the error table: the request to make, the status expected and a fragment body_part
// that the answer body must contain; body stays empty for requests that send none.
struct ApiCase {
    const char* name;
    const char* method;
    std::string path;
    std::vector<std::string> headers;
    std::optional<std::string> body;
    long status;
    const char* body_part;
};

// No agent connects here, so the final check that no alert is listed shows that none of the
// refused requests got as far as sending.
TEST(WebApi, EveryCallAnswersItsErrorsWithAReason) {
    WebServerUnderTest web(ZoneMembers{{"Lab", {kAgentA}}},
                           CannedTexts{{"Fire", "Fire in the building."}});
    const std::string token = web.TokenCommand({"-addtoken", "ops"});
    // This token is revoked on the next line; its string is kept to show that the server now
    // refuses it.
    const std::string revoked = web.TokenCommand({"-addtoken", "old"});
    web.TokenCommand({"-revoketoken", "old"});
    // After the revocation only "ops" is listed, so a revoked token drops out of the list.
    EXPECT_EQ(web.TokenCommand({"-listtokens"}), "ops");
    // The calls given a trailing 1 are the ones the command must refuse: revoking "old" a second
    // time, and a token name containing a space.
    web.TokenCommand({"-revoketoken", "old"}, 1);
    web.TokenCommand({"-addtoken", "bad name"}, 1);
    const std::string auth = "Authorization: Bearer " + token;
    const std::string as_json = "Content-Type: application/json";
    const std::string as_xml = "Content-Type: application/xml";

    // In the "send too large" row the body is 70000 spaces, which is not valid JSON either; the
    // 413 answer shows that the size check runs before parsing. In the zone row the expected
    // fragment carries an escaped quote, because the reason sits inside a JSON string.
    const ApiCase cases[] = {
        {"zones", "GET", "/api/v1/zones", {auth}, {}, 200, "\"Lab\""},
        {"canned messages", "GET", "/api/v1/messages", {auth}, {}, 200, "Fire in the building."},
        {"alerts, none yet", "GET", "/api/v1/alerts", {auth}, {}, 200, "{\"alerts\":[]}"},
        {"console page", "GET", "/", {}, {}, 200, "<!doctype html>"},
        {"console script", "GET", "/console.js", {}, {}, 200, "EventSource"},
        {"no page", "GET", "/secret.txt", {}, {}, 404, "no such page"},
        {"page by POST", "POST", "/", {}, std::string("x"), 405, "only GET"},
        {"no credentials", "GET", "/api/v1/alerts", {}, {}, 401, "log on first"},
        {"revoked token",
         "GET",
         "/api/v1/alerts",
         {"Authorization: Bearer " + revoked},
         {},
         401,
         "unknown or revoked"},
        {"made-up token",
         "GET",
         "/api/v1/zones",
         {"Authorization: Bearer vorna_00"},
         {},
         401,
         "unknown or revoked"},
        {"basic auth", "GET", "/api/v1/zones", {"Authorization: Basic YTpi"}, {}, 401, "Bearer"},
        {"session cookie unknown",
         "GET",
         "/api/v1/zones",
         {"Cookie: vorna_session=abc"},
         {},
         401,
         "log on first"},
        {"send as text",
         "POST",
         "/api/v1/alerts",
         {auth, "Content-Type: text/plain"},
         std::string("{\"message\":\"x\"}"),
         415,
         "application/json"},
        {"send broken JSON",
         "POST",
         "/api/v1/alerts",
         {auth, as_json},
         std::string("{\"message\""),
         400,
         "not valid JSON"},
        {"send without message",
         "POST",
         "/api/v1/alerts",
         {auth, as_json},
         std::string("{}"),
         400,
         "is required and must be a non-empty string"},
        {"send to an unknown zone",
         "POST",
         "/api/v1/alerts",
         {auth, as_json},
         std::string(R"({"message":"x","zones":["Nowhere"]})"),
         400,
         "no zone named \\\"Nowhere"},
        {"send a tag",
         "POST",
         "/api/v1/alerts",
         {auth, as_json},
         std::string(R"({"message":"x</AlertMessage>"})"),
         400,
         "tag"},
        {"send too large",
         "POST",
         "/api/v1/alerts",
         {auth, as_json},
         std::string(70000, ' '),
         413,
         "larger than"},
        {"alerts by PUT", "PUT", "/api/v1/alerts", {auth}, {}, 405, "GET or POST"},
        {"zones by POST",
         "POST",
         "/api/v1/zones",
         {auth, as_json},
         std::string("{}"),
         405,
         "use GET"},
        {"unknown call", "GET", "/api/v1/everything", {auth}, {}, 404, "no such API call"},
        {"unknown alert", "GET", "/api/v1/alerts/20260101000000-0001", {auth}, {}, 404, "no alert"},
        {"unknown report", "GET", "/api/v1/alerts/x/report", {auth}, {}, 404, "no alert"},
        {"unknown CAP", "GET", "/api/v1/alerts/x.cap", {auth}, {}, 404, "no alert"},
        {"clear unknown", "POST", "/api/v1/alerts/x/clear", {auth}, std::string(), 404, "no alert"},
        {"clear by GET", "GET", "/api/v1/clear", {auth}, {}, 405, "use POST"},
        {"CAP as JSON",
         "POST",
         "/api/v1/cap",
         {auth, as_json},
         std::string("{}"),
         415,
         "application/xml"},
        {"CAP malformed",
         "POST",
         "/api/v1/cap",
         {auth, as_xml},
         std::string("<alert/>"),
         400,
         "not a valid CAP 1.2 alert"},
        {"webhook broken",
         "POST",
         "/api/v1/webhook/alertmanager",
         {auth, as_json},
         std::string("{\"alerts\":7}"),
         400,
         "is required and must be a list"},
        {"logon broken",
         "POST",
         "/api/v1/session",
         {as_json},
         std::string("{\"user\":\"a\"}"),
         400,
         "are required strings"},
        {"logon as text",
         "POST",
         "/api/v1/session",
         {},
         std::string("user=a"),
         415,
         "application/json"},
        {"logon wrong password",
         "POST",
         "/api/v1/session",
         {as_json},
         std::string(R"({"user":"admin","password":"wrong"})"),
         401,
         "wrong"},
        {"session by GET", "GET", "/api/v1/session", {}, {}, 405, "POST to log on"},
    };
    const HttpClient client = web.Client();
    for (const auto& c : cases) {
        // Each row runs as its own request; when c.body is empty, no request body is passed.
        const HttpAnswer answer = client.Request(c.method, c.path, c.headers, c.body);
        // The row name and the whole body are streamed with each expectation, so a failure names
        // its row and shows what came back.
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.body;
        EXPECT_NE(answer.body.find(c.body_part), std::string::npos)
            << c.name << ": " << answer.body;
        // Only bodies that start with "{" are checked for an "error" field; page answers, such as
        // the 404 for a missing file, need not be JSON.
        if (c.status >= 400 && answer.body.starts_with("{")) {
            EXPECT_TRUE(Json(answer).contains("error")) << c.name;
        }
    }
    // Nothing of that reached the agents' side: no alert went out.
    EXPECT_EQ(Json(client.Request("GET", "/api/v1/alerts", {auth}))["alerts"].size(), 0u);
}

// Agent A is the only member of "Lab" and agent B is in no zone, so the zone alert reaches one
// agent and the open alert reaches both.
TEST(WebApi, SendReportListCapAndClearWithAgents) {
    WebServerUnderTest web(ZoneMembers{{"Lab", {kAgentA}}});
    // The token name reappears as "token:fire-panel" in the report's sent_by field and in the
    // audit log checked at the end.
    const std::string auth =
        "Authorization: Bearer " + web.TokenCommand({"-addtoken", "fire-panel"});
    // Each simulated agent connects to the server's port with its id and a host name; reports list
    // host names such as "PC-A", not ids.
    SimulatedAgent a(web.server->Port(), kAgentA, "PC-A");
    SimulatedAgent b(web.server->Port(), kAgentB, "PC-B");
    const HttpClient client = web.Client();
    const std::string as_json = "Content-Type: application/json";

    // To one zone: only its member receives it.
    auto sent = client.Request("POST", "/api/v1/alerts", {auth, as_json},
                               R"({"message":"Lab only","level":"Orange","zones":["Lab"]})");
    // A new alert answers 201, and "recipients" counts 1 because agent B is outside "Lab".
    ASSERT_EQ(sent.status, 201) << sent.body;
    EXPECT_EQ(Json(sent)["recipients"], 1);
    std::string message = a.NextMessage(5s);
    EXPECT_NE(message.find("<AlertMessage>Lab only</AlertMessage>"), std::string::npos) << message;
    // The level name "Orange" reaches the agent as the number 4 on the wire.
    EXPECT_NE(message.find("<AlertLevel>4</AlertLevel>"), std::string::npos) << message;
    a.Acknowledge(message);
    const std::string lab_id = Json(sent)["id"];
    // The acknowledgement travels back to the server on its own schedule, so the report is polled
    // until it counts one.
    auto report = WaitForReport(client, auth, lab_id, 1);
    EXPECT_EQ(report["seen_by"], json::array({"PC-A"}));
    EXPECT_EQ(report["not_seen_by"], json::array());

    // To everybody: one acknowledges, the other has not seen it.
    sent = client.Request("POST", "/api/v1/alerts", {auth, as_json},
                          R"({"message":"Everybody out","timer":600,"exercise":true})");
    ASSERT_EQ(sent.status, 201) << sent.body;
    const std::string id = Json(sent)["id"];
    EXPECT_EQ(Json(sent)["recipients"], 2);
    message = a.NextMessage(5s);
    EXPECT_NE(message.find("EXERCISE - Everybody out"), std::string::npos) << message;
    a.Acknowledge(message);
    // B receives the alert but never acknowledges it, which is why it appears in not_seen_by.
    EXPECT_NE(b.NextMessage(5s).find("Everybody out"), std::string::npos);
    report = WaitForReport(client, auth, id, 1);
    EXPECT_EQ(report["seen_by"], json::array({"PC-A"}));
    EXPECT_EQ(report["not_seen_by"], json::array({"PC-B"}));
    EXPECT_EQ(report["sent_by"], "token:fire-panel");
    EXPECT_EQ(report["exercise"], true);

    // Both alerts are still active at this point: the "Lab" alert was acknowledged but never
    // cleared.
    auto list = Json(client.Request("GET", "/api/v1/alerts", {auth}));
    ASSERT_EQ(list["alerts"].size(), 2u);
    EXPECT_EQ(list["alerts"][0]["id"], id);  // newest first

    // The ".cap" suffix returns the alert as CAP XML, whose identifier is the server's own alert
    // id; an exercise alert carries the CAP status Exercise.
    auto cap = client.Request("GET", "/api/v1/alerts/" + id + ".cap", {auth});
    EXPECT_EQ(cap.status, 200);
    EXPECT_EQ(cap.headers["content-type"], "application/xml");
    EXPECT_NE(cap.body.find("<identifier>" + id + "</identifier>"), std::string::npos);
    EXPECT_NE(cap.body.find("<status>Exercise</status>"), std::string::npos);

    // Clearing one takes every alert off the screens (agents know one clear).
    auto cleared = client.Request("POST", "/api/v1/alerts/" + id + "/clear", {auth}, "");
    EXPECT_EQ(cleared.status, 200) << cleared.body;
    for (auto* agent : {&a, &b}) {
        // Both agents receive a clear with timer 0, including B, which never received the "Lab"
        // alert, so the clear is not limited to the alert named in the path.
        EXPECT_NE(agent->NextMessage(5s).find("<AlertTimer>0</AlertTimer>"), std::string::npos);
    }
    // The list of active alerts is empty afterwards, so the clear ended the "Lab" alert as well.
    EXPECT_EQ(Json(client.Request("GET", "/api/v1/alerts", {auth}))["alerts"].size(), 0u);
    // Clearing the same id again is not an error; the answer reports cleared false because nothing
    // active was left.
    auto again = Json(client.Request("POST", "/api/v1/alerts/" + id + "/clear", {auth}, ""));
    EXPECT_EQ(again["cleared"], false);
    // Ended alerts can still be fetched, as CAP Cancel.
    cap = client.Request("GET", "/api/v1/alerts/" + id + ".cap", {auth});
    EXPECT_NE(cap.body.find("<msgType>Cancel</msgType>"), std::string::npos) << cap.body;

    // EventLog returns the server's audit output as text, searched below by substring.
    const std::string events = web.EventLog();
    // The audit trail names the token and the caller's address for the alert and the clear.
    EXPECT_NE(events.find("VORNA alert " + id +
                          " accepted from user [token:fire-panel] at "
                          "[127.0.0.1]"),
              std::string::npos)
        << events;
    // Besides the readable line, each audited event carries tab-separated KEY=value fields for the
    // user and the peer address.
    EXPECT_NE(events.find("VORNA_USER=token:fire-panel\tVORNA_PEER_ADDRESS=127.0.0.1"),
              std::string::npos)
        << events;
    std::size_t alerts_audited = 0;
    // Each search starts one character after the previous match, so every occurrence is counted
    // once and the loop stops when find returns npos.
    for (auto at = events.find("accepted from user [token:fire-panel] at [127.0.0.1]");
         at != std::string::npos;
         at = events.find("accepted from user [token:fire-panel] at [127.0.0.1]", at + 1)) {
        ++alerts_audited;
    }
    EXPECT_EQ(alerts_audited, 3u);  // two alerts and the clear
}

TEST(WebApi, CapAlertsDuplicatesCancelAndTheWebhook) {
    WebServerUnderTest web(ZoneMembers{{"Lab", {kAgentA}}});
    const std::string auth = "Authorization: Bearer " + web.TokenCommand({"-addtoken", "cap"});
    SimulatedAgent a(web.server->Port(), kAgentA, "PC-A");
    const HttpClient client = web.Client();
    const std::string as_xml = "Content-Type: application/xml";

    // The sample's one area "Lab" becomes the zone the alert goes to, and severity "Extreme"
    // becomes level 5, as the next expectations check.
    server::web::CapSample sample;
    sample.areas = {"Lab"};
    sample.severity = "Extreme";
    auto first = client.Request("POST", "/api/v1/cap", {auth, as_xml}, sample.Xml());
    ASSERT_EQ(first.status, 201) << first.body;
    EXPECT_EQ(Json(first)["action"], "sent");
    const std::string id = Json(first)["id"];
    std::string message = a.NextMessage(5s);
    EXPECT_NE(message.find("<AlertLevel>5</AlertLevel>"), std::string::npos) << message;
    // Zones reach the wire each followed by a semicolon, even when there is only one.
    EXPECT_NE(message.find("<AlertZone>Lab;</AlertZone>"), std::string::npos) << message;

    // The same (sender, identifier, sent) again: nothing new goes out.
    auto duplicate = client.Request("POST", "/api/v1/cap", {auth, as_xml}, sample.Xml());
    // The repeated alert answers 200 instead of 201 and returns the first alert's id.
    EXPECT_EQ(duplicate.status, 200);
    EXPECT_EQ(Json(duplicate)["action"], "duplicate");
    EXPECT_EQ(Json(duplicate)["id"], id);
    // The agent is given 300 ms; an empty result means no message arrived in that time.
    EXPECT_TRUE(a.NextMessage(300ms).empty());

    // Status Test: a silent test alert; System: nothing shown.
    server::web::CapSample test = sample;
    // A new identifier keeps the sender, identifier and sent triple distinct from the first alert,
    // so this is not taken as a duplicate.
    test.identifier = "KAT-TEST";
    test.status = "Test";
    ASSERT_EQ(client.Request("POST", "/api/v1/cap", {auth, as_xml}, test.Xml()).status, 201);
    // A Test status becomes a test alert on the wire, which is recognised by the kTestOpen marker
    // instead of the alert text.
    EXPECT_NE(a.NextMessage(5s).find(protocol::kTestOpen), std::string::npos);
    server::web::CapSample system = sample;
    system.identifier = "KAT-SYS";
    system.status = "System";
    EXPECT_EQ(Json(client.Request("POST", "/api/v1/cap", {auth, as_xml}, system.Xml()))["action"],
              "ignored");

    // Cancel through references clears it; a second Cancel finds nothing active.
    server::web::CapSample cancel;
    cancel.identifier = "KAT-2026-0002";
    cancel.msg_type = "Cancel";
    // The references field names the first alert by its sender, identifier and sent values joined
    // with commas.
    cancel.references = sample.sender + "," + sample.identifier + "," + sample.sent;
    auto cancelled = client.Request("POST", "/api/v1/cap", {auth, as_xml}, cancel.Xml());
    // The Cancel answers "cleared" and the agent then receives timer 0.
    EXPECT_EQ(Json(cancelled)["action"], "cleared") << cancelled.body;
    EXPECT_NE(a.NextMessage(5s).find("<AlertTimer>0</AlertTimer>"), std::string::npos);
    // A fresh identifier with the same references; the alert it points to has already ended, so
    // this Cancel is "ignored".
    cancel.identifier = "KAT-2026-0003";
    EXPECT_EQ(Json(client.Request("POST", "/api/v1/cap", {auth, as_xml}, cancel.Xml()))["action"],
              "ignored");

    // Expired: refused with the reason.
    server::web::CapSample expired = sample;
    expired.identifier = "KAT-OLD";
    // The expiry is checked against the server's own clock, so a long-past time is refused with
    // 422 and the word "expired" in the body.
    expired.expires = "2020-01-01T00:00:00-00:00";
    auto old = client.Request("POST", "/api/v1/cap", {auth, as_xml}, expired.Xml());
    EXPECT_EQ(old.status, 422);
    EXPECT_NE(old.body.find("expired"), std::string::npos);

    // Alertmanager: firing sends, all resolved clears.
    const std::string as_json = "Content-Type: application/json";
    // A firing webhook alert is sent with its summary annotation as the text on the agents'
    // screens.
    auto firing = client.Request(
        "POST", "/api/v1/webhook/alertmanager", {auth, as_json},
        R"({"status":"firing","alerts":[{"status":"firing","labels":{"alertname":"Down",)"
        R"("severity":"critical"},"annotations":{"summary":"Mail server down"}}]})");
    EXPECT_EQ(firing.status, 201) << firing.body;
    EXPECT_NE(a.NextMessage(5s).find("<AlertMessage>Mail server down</AlertMessage>"),
              std::string::npos);
    auto resolved = client.Request(
        "POST", "/api/v1/webhook/alertmanager", {auth, as_json},
        R"({"status":"resolved","alerts":[{"status":"resolved","labels":{"alertname":"Down"}}]})");
    // When every webhook alert is resolved, the server answers 200 instead of 201 and the agents
    // receive a clear with timer 0.
    EXPECT_EQ(resolved.status, 200) << resolved.body;
    EXPECT_NE(a.NextMessage(5s).find("<AlertTimer>0</AlertTimer>"), std::string::npos);
}

TEST(WebApi, ManagerSessionsNeedTheCsrfTokenAndLimitsHold) {
    // No zones, canned texts or agents are set up here; the test only needs a manager logon.
    WebServerUnderTest web;
    const HttpClient client = web.Client();
    const std::string as_json = "Content-Type: application/json";
    auto logon = client.Request("POST", "/api/v1/session", {as_json},
                                R"({"user":"admin","password":"secret"})");
    ASSERT_EQ(logon.status, 200) << logon.body;
    // The session cookie must be HttpOnly and SameSite=Strict, and the logon answer must not be
    // cached.
    const std::string cookie_header = logon.headers["set-cookie"];
    EXPECT_NE(cookie_header.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie_header.find("SameSite=Strict"), std::string::npos);
    EXPECT_EQ(logon.headers["cache-control"], "no-store");
    // Only the name=value pair before the first ";" is sent back, as a browser would do.
    const std::string cookie = "Cookie: " + cookie_header.substr(0, cookie_header.find(';'));
    const std::string csrf = Json(logon)["csrf"];
    // The logon answer must not echo the password that was sent.
    EXPECT_EQ(logon.body.find("secret"), std::string::npos);

    // A GET with only the cookie succeeds, while a POST with only the cookie is refused with 403:
    // changing requests also need the CSRF token from the logon answer.
    EXPECT_EQ(client.Request("GET", "/api/v1/zones", {cookie}).status, 200);
    auto forged = client.Request("POST", "/api/v1/alerts", {cookie, as_json}, R"({"message":"x"})");
    EXPECT_EQ(forged.status, 403) << forged.body;
    // A header holding the wrong value is refused just like a missing one.
    auto wrong = client.Request("POST", "/api/v1/alerts", {cookie, as_json, "X-CSRF-Token: 00"},
                                R"({"message":"x"})");
    EXPECT_EQ(wrong.status, 403);
    auto sent = client.Request("POST", "/api/v1/alerts", {cookie, as_json, "X-CSRF-Token: " + csrf},
                               R"({"message":"x"})");
    EXPECT_EQ(sent.status, 201) << sent.body;
    // Alerts sent through a session are credited to "manager:" followed by the user name, both in
    // the list and in the audit log.
    EXPECT_EQ(Json(client.Request("GET", "/api/v1/alerts", {cookie}))["alerts"][0]["sent_by"],
              "manager:admin");
    EXPECT_NE(web.EventLog().find("accepted from user [manager:admin] at [127.0.0.1]"),
              std::string::npos);

    // Logged off: the cookie opens nothing any more.
    EXPECT_EQ(client.Request("DELETE", "/api/v1/session", {cookie}).status, 200);
    // After the DELETE the same cookie answers 401.
    EXPECT_EQ(client.Request("GET", "/api/v1/zones", {cookie}).status, 401);

    // One address cannot flood the server: past the burst it is told to wait.
    long last = 0;
    // The loop stops at the first 429 or after 200 tries. Since the cookie is dead, every earlier
    // answer is 401, so requests without valid credentials still count toward the limit.
    for (int i = 0; i < 200 && last != 429; ++i) {
        last = client.Request("GET", "/api/v1/zones", {cookie}).status;
    }
    EXPECT_EQ(last, 429);
}

}  // namespace
}  // namespace vorna::test::web

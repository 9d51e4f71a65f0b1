/*
 * Serves the JSON API under /api/v1/ and the console's static files. Handle applies the
 * per-address rate limit and body cap, serves files outside the prefix, and handles logon and
 * logoff itself; anything else needs a Caller from Identify (bearer token or session cookie)
 * before Route sends it to a handler. The sending handlers (Send, TakeCap, TakeWebhook) turn their
 * input into an AlertOrder, check its zones against the registry, and meet in SendOrder, which
 * broadcasts through the alert service as the never-opened sender_ connection and then describes
 * the new entry in the alert book. Clears broadcast the protocol's single clear and end every book
 * entry. Logons are decided through the LogonQueue and answered later from a callback that checks
 * alive_ first.
 */
#include "server/web/web_api.hpp"

#include "protocol/message_forms.hpp"
#include "server/directory/directory_store.hpp"
#include "server/web/cap_alert.hpp"
#include "server/web/console_files.hpp"
#include "server/web/json_alert_reader.hpp"

#include <asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>

namespace vorna::server::web {

namespace {

using nlohmann::json;

// Route cuts this prefix's 8 characters off the path, so "/api/v1/alerts" becomes "alerts".
constexpr std::string_view kApiPrefix = "/api/v1/";
constexpr std::string_view kSessionCookie = "vorna_session";

// Owner of the sender connection: it ignores block and close notices, and its receive buffer
// exists only because the interface requires one.
class NoOwner : public ConnectionOwner {
  public:
    void OnBlock(SocketInformation&, std::string_view) override {}
    void OnClosed(SocketInformation&) override {}
    std::string& ReceiveBuffer() override { return buffer_; }

  private:
    std::string buffer_;
};

// A function-local static gives one owner that lives until the program ends, so it outlasts every
// sender_ that refers to it.
NoOwner& SenderOwner() {
    static NoOwner owner;
    return owner;
}

WebResponse Json(int status, const json& body) {
    WebResponse response;
    response.status = status;
    // Compact output (indent -1) without escaping to ASCII; the replace handler puts U+FFFD in
    // place of invalid UTF-8 taken from untrusted input, where the default handler would throw.
    response.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

// WebRequest keeps header names in lower case, so callers must pass lower-case names; a missing
// header gives an empty string.
std::string Header(const WebRequest& request, const std::string& name) {
    auto found = request.headers.find(name);
    return found == request.headers.end() ? std::string() : found->second;
}

// Splits the Cookie header on ';', drops leading spaces, and returns the value of the first item
// named exactly `name`. Example: "a=1; vorna_session=xyz" gives "xyz". "vorna_sessionX=1" does not
// match, because the character after the name must be '='. "vorna_session=" gives an empty value.
// No match gives an empty string.
std::string CookieValue(const std::string& cookies, std::string_view name) {
    std::size_t start = 0;
    while (start < cookies.size()) {
        std::size_t end = cookies.find(';', start);
        if (end == std::string::npos) {
            end = cookies.size();
        }
        std::string_view item(cookies.data() + start, end - start);
        while (!item.empty() && item.front() == ' ') {
            item.remove_prefix(1);
        }
        if (item.size() > name.size() && item.starts_with(name) && item[name.size()] == '=') {
            return std::string(item.substr(name.size() + 1));
        }
        start = end + 1;
    }
    return {};
}

// A prefix test, so "application/json; charset=utf-8" passes. The test is case-sensitive.
bool JsonBody(const WebRequest& request) {
    return Header(request, "content-type").starts_with("application/json");
}

// Every kind other than Balloon and Test is reported as "broadcast".
const char* KindName(AlertKind kind) {
    switch (kind) {
        case AlertKind::Balloon:
            return "balloon";
        case AlertKind::Test:
            return "test";
        default:
            return "broadcast";
    }
}

// The one JSON shape of an alert, used by the list, by the single-alert views and by the event
// stream. The timer is null when unset, and "active" is the inverse of ended.
json Summary(const BookEntry& entry) {
    return json{{"id", entry.id},
                {"kind", KindName(entry.kind)},
                {"message", entry.message},
                {"level", std::string(LevelName(entry.level))},
                {"sound", entry.sound},
                {"timer", entry.timer_seconds ? json(*entry.timer_seconds) : json(nullptr)},
                {"zones", entry.zones},
                {"exercise", entry.exercise},
                {"sent_by", entry.sent_by},
                {"sent", WriteCapTime(entry.sent)},
                {"recipients", entry.recipient_count},
                {"seen", entry.seen_count},
                {"active", !entry.ended}};
}

}  // namespace

// Every API error has the body {"error": reason} and, through Json, Cache-Control: no-store.
WebResponse JsonError(int status, const std::string& reason) {
    return Json(status, json{{"error", reason}});
}

// sender_ is built on a socket of `io` that is never connected.
WebApi::WebApi(asio::io_context& io, AlertService& alerts, AlertBook& book,
               platform::RegistryStore& store, LogonQueue& logons, Authenticate authenticate,
               SendingFrom sending_from, WebApiOptions options)
    : io_(io),
      alerts_(alerts),
      book_(book),
      store_(store),
      logons_(logons),
      authenticate_(std::move(authenticate)),
      sending_from_(std::move(sending_from)),
      options_(std::move(options)),
      tokens_(store),
      limiter_(options_.rate_per_second, options_.rate_burst),
      sender_(std::make_shared<SocketInformation>(asio::ip::tcp::socket(io), SenderOwner())) {
    // Gives the sender the kind and approval of a manager's connection, the standing the engine
    // sees for every web alert.
    sender_->kind = ConnectionKind::Manager;
    sender_->approved = true;
}

void WebApi::Handle(const WebRequest& request, const Reply& reply) {
    // The rate limit runs before every other check, so oversized and unauthenticated requests also
    // use up the peer's allowance. A rate of 0 or less turns the limit off.
    if (options_.rate_per_second > 0 && !limiter_.Allow(request.peer)) {
        reply(JsonError(429, "too many requests; try again in a moment"));
        return;
    }
    if (request.body.size() > options_.max_body) {
        reply(JsonError(413,
                        "the body is larger than " + std::to_string(options_.max_body) + " bytes"));
        return;
    }
    // Outside the API only GET is served, and "/" is answered with the file listed as
    // "/index.html".
    if (!request.path.starts_with(kApiPrefix)) {
        if (request.method != "GET") {
            reply(JsonError(405, "only GET is served outside /api/v1/"));
            return;
        }
        for (const ConsoleFile& file : ConsoleFiles()) {
            if (request.path == file.path || (request.path == "/" && file.path == "/index.html")) {
                WebResponse response;
                response.content_type = std::string(file.content_type);
                response.body = std::string(file.body);
                // no-cache makes the browser check again before reusing the file; the other
                // headers forbid MIME sniffing and framing by other sites.
                response.headers.emplace_back("Cache-Control", "no-cache");
                response.headers.emplace_back("X-Content-Type-Options", "nosniff");
                response.headers.emplace_back("X-Frame-Options", "DENY");
                response.headers.emplace_back("Content-Security-Policy",
                                              "default-src 'self'; frame-ancestors 'none'");
                reply(std::move(response));
                return;
            }
        }
        reply(JsonError(404, "no such page"));
        return;
    }
    // The session path is handled before Identify: logging on needs no credentials, and logging
    // off works even with an expired cookie.
    if (request.path == "/api/v1/session") {
        if (request.method == "POST") {
            LogOn(request, reply);
            return;
        }
        if (request.method == "DELETE") {
            // Closes whatever id the cookie carries, which may be empty, and always answers with
            // an expired cookie so the browser drops it.
            sessions_.Close(CookieValue(Header(request, "cookie"), kSessionCookie));
            WebResponse response = Json(200, json{{"logged_off", true}});
            response.headers.emplace_back("Set-Cookie", std::string(kSessionCookie) +
                                                            "=; Path=/; Max-Age=0; HttpOnly; "
                                                            "SameSite=Strict");
            reply(std::move(response));
            return;
        }
        reply(JsonError(405, "use POST to log on and DELETE to log off"));
        return;
    }
    WebResponse refusal;
    auto caller = Identify(request, refusal);
    if (!caller) {
        reply(std::move(refusal));
        return;
    }
    Route(request, *caller, reply);
}

// A non-empty Authorization header takes precedence. If it is malformed or its token is unknown,
// the request is refused; there is no fallback to the cookie. Token callers get session=false and
// skip the CSRF check. Cookie callers must echo their session's csrf value on every method other
// than GET.
std::optional<WebApi::Caller> WebApi::Identify(const WebRequest& request, WebResponse& refusal) {
    const std::string authorization = Header(request, "authorization");
    if (!authorization.empty()) {
        if (!authorization.starts_with("Bearer ")) {
            refusal = JsonError(401, "use \"Authorization: Bearer <token>\"");
            return std::nullopt;
        }
        // 7 is the length of "Bearer ", so only the token itself is verified.
        auto name = tokens_.Verify(std::string_view(authorization).substr(7));
        if (!name) {
            refusal = JsonError(401, "the token is unknown or revoked");
            refusal.headers.emplace_back("WWW-Authenticate", "Bearer");
            return std::nullopt;
        }
        return Caller{"token:" + *name, false};
    }
    const std::string id = CookieValue(Header(request, "cookie"), kSessionCookie);
    // An empty cookie value skips the session lookup.
    const WebSession* session = id.empty() ? nullptr : sessions_.Use(id);
    if (!session) {
        refusal = JsonError(401, "log on first, or send an API token");
        return std::nullopt;
    }
    // A page of another site can make the browser send the cookie, never this header.
    if (request.method != "GET" && Header(request, "x-csrf-token") != session->csrf) {
        refusal = JsonError(403, "the X-CSRF-Token header is missing or wrong");
        return std::nullopt;
    }
    return Caller{"manager:" + session->user, true};
}

// Parses the credentials, then hands two callbacks to the logon queue: `decide` runs the
// authenticator and `done` answers with its verdict. The reply is sent from `done`, not from this
// call.
void WebApi::LogOn(const WebRequest& request, const Reply& reply) {
    if (!JsonBody(request)) {
        reply(JsonError(415, "send the logon as application/json"));
        return;
    }
    auto logon = ReadLogonJson(request.body);
    if (!logon.value) {
        reply(JsonError(400, logon.error));
        return;
    }
    // Captures copies of the authenticator and credentials, never `this`, so running it needs
    // nothing from this object.
    auto decide = [authenticate = authenticate_, user = logon.value->user,
                   password = logon.value->password,
                   peer = request.peer] { return authenticate(user, password, peer); };
    // `done` holds only a weak reference to alive_. If this WebApi has been destroyed, the weak
    // reference has expired and the callback returns before touching `this`, and no answer is
    // sent.
    auto done = [this, alive = std::weak_ptr<bool>(alive_), reply, user = logon.value->user,
                 peer = request.peer](bool approved) {
        if (alive.expired()) {
            return;
        }
        if (!approved) {
            reply(JsonError(401, "the user name or password is wrong"));
            return;
        }
        // Open can return no id, and the new session is read back through Use; either failing
        // gives 503.
        auto id = sessions_.Open(user);
        const WebSession* session = id ? sessions_.Use(*id) : nullptr;
        if (!session) {
            reply(JsonError(503, "no session can be opened now"));
            return;
        }
        WebResponse response = Json(200, json{{"user", user}, {"csrf", session->csrf}});
        // The csrf value goes back in the body so the page can send it as X-CSRF-Token. The cookie
        // has no Max-Age, and Secure is added only when secure_cookies is set.
        response.headers.emplace_back(
            "Set-Cookie", std::string(kSessionCookie) + "=" + *id + "; Path=/; HttpOnly; " +
                              "SameSite=Strict" + (options_.secure_cookies ? "; Secure" : ""));
        reply(std::move(response));
    };
    // A refused submission gets a 503 here.
    if (!logons_.Submit(request.peer, std::move(decide), std::move(done))) {
        reply(JsonError(503, "too many logons are waiting; try again in a moment"));
    }
}

// Matches the path after the prefix. Example: "/api/v1/alerts/42/report" becomes
// "alerts/42/report", then rest "42/report", then ShowAlert("42", true).
void WebApi::Route(const WebRequest& request, const Caller& caller, const Reply& reply) {
    const std::string_view path = std::string_view(request.path).substr(kApiPrefix.size());
    const std::string& method = request.method;
    if (path == "alerts") {
        if (method == "GET") {
            reply(ListAlerts());
        } else if (method == "POST") {
            reply(Send(request, caller));
        } else {
            reply(JsonError(405, "use GET or POST"));
        }
        return;
    }
    if (path == "clear") {
        // A clear with an empty id ends every alert.
        reply(method == "POST" ? Clear(caller, {}, request.peer) : JsonError(405, "use POST"));
        return;
    }
    if (path == "cap") {
        reply(method == "POST" ? TakeCap(request, caller) : JsonError(405, "use POST"));
        return;
    }
    if (path == "webhook/alertmanager") {
        reply(method == "POST" ? TakeWebhook(request, caller) : JsonError(405, "use POST"));
        return;
    }
    if (path == "zones" || path == "messages") {
        if (method != "GET") {
            reply(JsonError(405, "use GET"));
        } else {
            reply(path == "zones" ? ListZones() : ListMessages());
        }
        return;
    }
    if (path == "events") {
        if (method != "GET") {
            reply(JsonError(405, "use GET"));
            return;
        }
        // An empty event-stream response. Per WebResponse, the server keeps it open and streams
        // changes, for which EventFor supplies the text.
        WebResponse response;
        response.content_type = "text/event-stream";
        response.event_stream = true;
        response.headers.emplace_back("Cache-Control", "no-store");
        reply(std::move(response));
        return;
    }
    // Suffixes are tested in this order: ".cap", "/report", "/clear", then a bare id with no '/'.
    // "alerts/7.cap" calls AlertAsCap("7"). Any other path with more segments falls through to
    // 404.
    if (path.starts_with("alerts/")) {
        // 7 is the length of "alerts/".
        std::string_view rest = path.substr(7);
        if (rest.ends_with(".cap")) {
            reply(method == "GET" ? AlertAsCap(std::string(rest.substr(0, rest.size() - 4)))
                                  : JsonError(405, "use GET"));
            return;
        }
        if (rest.ends_with("/report")) {
            reply(method == "GET" ? ShowAlert(std::string(rest.substr(0, rest.size() - 7)), true)
                                  : JsonError(405, "use GET"));
            return;
        }
        if (rest.ends_with("/clear")) {
            reply(method == "POST"
                      ? Clear(caller, std::string(rest.substr(0, rest.size() - 6)), request.peer)
                      : JsonError(405, "use POST"));
            return;
        }
        if (rest.find('/') == std::string_view::npos) {
            reply(method == "GET" ? ShowAlert(std::string(rest), false)
                                  : JsonError(405, "use GET"));
            return;
        }
    }
    reply(JsonError(404, "no such API call"));
}

// Returns the first name that has no subkey under kZonesKey. If that key cannot be opened, the
// first zone counts as unknown. An empty list means everybody, so nothing is checked.
std::optional<std::string> WebApi::UnknownZone(const std::vector<std::string>& zones) {
    if (zones.empty()) {
        return std::nullopt;
    }
    auto key = store_.OpenKey(kZonesKey, platform::RegistryAccess::Read);
    for (const auto& zone : zones) {
        if (!key || !key->OpenSubkey(zone, platform::RegistryAccess::Read)) {
            return zone;
        }
    }
    return std::nullopt;
}

// Checks run in order: media type (415), JSON content (400), zone names (400). Success answers 201
// through SendOrder.
WebResponse WebApi::Send(const WebRequest& request, const Caller& caller) {
    if (!JsonBody(request)) {
        return JsonError(415, "send the alert as application/json");
    }
    auto order = ReadAlertOrderJson(request.body);
    if (!order.value) {
        return JsonError(400, order.error);
    }
    if (auto zone = UnknownZone(order.value->zones)) {
        return JsonError(400, "there is no zone named \"" + *zone + "\"");
    }
    return SendOrder(*order.value, caller, request.peer, {}, 201);
}

// Builds the wire block. After Broadcast returns, it takes the book's latest id as the new alert,
// attaches the order, the caller's name and any CAP key, and answers {"id", "recipients"}. The
// count is 0 if that id is not found.
WebResponse WebApi::SendOrder(const AlertOrder& order, const Caller& caller,
                              const std::string& peer, const std::string& cap_key,
                              int status_created) {
    auto wire = BuildWireRequest(order);
    if (!wire.block) {
        return JsonError(400, wire.error);
    }
    Broadcast(caller, peer, *wire.block);
    const std::string id = book_.LastId();
    book_.Describe(id, order, caller.name, cap_key);
    const BookEntry* entry = book_.Find(id);
    return Json(status_created,
                json{{"id", id}, {"recipients", entry ? entry->recipient_count : 0}});
}

// sending_from_ is told the peer just before the broadcast and an empty address right after, so
// the engine's audit event names this caller's address only.
void WebApi::Broadcast(const Caller& caller, const std::string& peer, std::string_view block) {
    // The same road as an alert from a manager's console; the audit trail names the
    // token or the manager.
    sender_->logon_user = caller.name;
    if (sending_from_) {
        sending_from_(peer);
    }
    alerts_.BroadcastAlert(*sender_, block);
    if (sending_from_) {
        sending_from_({});
    }
}

// A non-empty id is only checked: unknown gives 404, already ended gives 200 with cleared=false
// and sends nothing. When a clear is sent, it reaches every agent and ends every entry in the
// book. Echoed ids are cut to 64 characters.
WebResponse WebApi::Clear(const Caller& caller, const std::string& id, const std::string& peer) {
    if (!id.empty()) {
        const BookEntry* entry = book_.Find(id);
        if (!entry) {
            return JsonError(404, "no alert " + id.substr(0, 64));
        }
        if (entry->ended) {
            return Json(200,
                        json{{"id", id}, {"cleared", false}, {"note", "it had already ended"}});
        }
    }
    // Agents know one clear: it takes every alert off their screens.
    Broadcast(caller, peer, protocol::BuildClearRequest());
    book_.EndAll();
    return Json(200, json{{"id", id.empty() ? json(nullptr) : json(id)}, {"cleared", true}});
}

WebResponse WebApi::TakeCap(const WebRequest& request, const Caller& caller) {
    // Three XML media types are accepted, matched by prefix.
    const std::string type = Header(request, "content-type");
    if (!type.starts_with("application/xml") && !type.starts_with("text/xml") &&
        !type.starts_with("application/cap+xml")) {
        return JsonError(415, "send the CAP alert as application/xml");
    }
    auto read = ReadCap(request.body);
    if (!read.message) {
        return JsonError(400, "not a valid CAP 1.2 alert: " + read.error);
    }
    const CapMessage& cap = *read.message;
    // The duplicate key joins sender, identifier and sent with commas: "a", "b", "c" become
    // "a,b,c". References are looked up with the same form, and the key is stored on the entry by
    // SendOrder.
    const std::string key = cap.sender + "," + cap.identifier + "," + cap.sent;
    // A message already in the book is answered 200 with its existing id and is not sent again.
    if (auto known = book_.FindByCapKey(key)) {
        return Json(200, json{{"action", "duplicate"}, {"id", *known}});
    }
    std::string error;
    auto decision = DecideCap(cap, std::chrono::system_clock::now(), error);
    if (!decision) {
        return JsonError(422, error);
    }
    std::vector<std::string> referenced;
    // References with no entry in the book are dropped.
    for (const auto& reference : cap.references) {
        if (auto id = book_.FindByCapKey(reference.sender + "," + reference.identifier + "," +
                                         reference.sent)) {
            referenced.push_back(*id);
        }
    }
    switch (decision->action) {
        case CapAction::Ignore:
            return Json(200, json{{"action", "ignored"}, {"note", decision->note}});
        // Clears only if at least one referenced alert is still active. Because agents know one
        // clear, every alert then ends, not just the referenced ones.
        case CapAction::Clear: {
            bool any_active = false;
            for (const auto& id : referenced) {
                const BookEntry* entry = book_.Find(id);
                any_active = any_active || (entry && !entry->ended);
            }
            if (!any_active) {
                return Json(200, json{{"action", "ignored"},
                                      {"note", "the alerts it references are not active"}});
            }
            Clear(caller, {}, request.peer);
            return Json(200, json{{"action", "cleared"}, {"ids", referenced}});
        }
        case CapAction::Send:
            break;
    }
    AlertOrder order = decision->order;
    std::string note = decision->note;
    // Areas that name no zone: the alert goes to everybody rather than to nobody.
    if (UnknownZone(order.zones)) {
        note = "an area names no zone, so it goes to everybody";
        order.zones.clear();
    }
    // The referenced entries are ended before SendOrder, so they stay ended whatever the send
    // returns.
    for (const auto& id : referenced) {
        book_.End(id);
    }
    WebResponse sent = SendOrder(order, caller, request.peer, key, 201);
    // Any status other than 201 is passed on unchanged.
    if (sent.status != 201) {
        return sent;
    }
    // Parses SendOrder's own body without exceptions, adds "action" and any "note", and writes it
    // out again as 201.
    json body = json::parse(sent.body, nullptr, false);
    body["action"] = "sent";
    if (!note.empty()) {
        body["note"] = note;
    }
    return Json(201, body);
}

// A resolved-and-cleared webhook clears every alert. Otherwise unknown zones silently widen the
// alert to everybody; unlike CAP, no note is added.
WebResponse WebApi::TakeWebhook(const WebRequest& request, const Caller& caller) {
    if (!JsonBody(request)) {
        return JsonError(415, "send the webhook as application/json");
    }
    auto read = ReadAlertmanagerJson(request.body);
    if (!read.value) {
        return JsonError(400, read.error);
    }
    if (read.value->clear) {
        return Clear(caller, {}, request.peer);
    }
    AlertOrder order = read.value->order;
    if (UnknownZone(order.zones)) {
        order.zones.clear();
    }
    return SendOrder(order, caller, request.peer, {}, 201);
}

WebResponse WebApi::ListAlerts() {
    json list = json::array();
    // Only entries the book reports as active are listed.
    for (const BookEntry* entry : book_.Active()) {
        list.push_back(Summary(*entry));
    }
    return Json(200, json{{"alerts", list}});
}

// The report view adds seen_by and not_seen_by lists, split on each recipient's seen flag, and
// only for entries marked detailed; other entries get a note instead.
WebResponse WebApi::ShowAlert(const std::string& id, bool report) {
    const BookEntry* entry = book_.Find(id);
    if (!entry) {
        return JsonError(404, "no alert " + id.substr(0, 64));
    }
    json body = Summary(*entry);
    if (report && !entry->detailed) {
        body["note"] = "who has seen it is kept for the latest alerts only";
    } else if (report) {
        json seen = json::array();
        json not_seen = json::array();
        for (const auto& recipient : entry->recipients) {
            (recipient.seen ? seen : not_seen).push_back(recipient.computer_name);
        }
        body["seen_by"] = seen;
        body["not_seen_by"] = not_seen;
    }
    return Json(200, body);
}

WebResponse WebApi::AlertAsCap(const std::string& id) {
    const BookEntry* entry = book_.Find(id);
    if (!entry) {
        return JsonError(404, "no alert " + id.substr(0, 64));
    }
    // Aggregate order: id, sender name, sent, exercise, test flag, ended, message, level, timer,
    // zones.
    CapOut out{entry->id,
               options_.sender_name,
               entry->sent,
               entry->exercise,
               entry->kind == AlertKind::Test,
               entry->ended,
               entry->message,
               entry->level,
               entry->timer_seconds,
               entry->zones};
    // XML body with the default status 200; no Cache-Control header is added here, unlike the JSON
    // answers.
    WebResponse response;
    response.content_type = "application/xml";
    response.body = WriteCap(out);
    return response;
}

WebResponse WebApi::ListZones() {
    json list = json::array();
    if (auto key = store_.OpenKey(kZonesKey, platform::RegistryAccess::Read)) {
        // One item per zone subkey. The description is empty when the subkey cannot be opened or
        // has no description value. A missing zones key gives an empty list.
        for (const auto& name : key->SubkeyNames()) {
            auto zone = key->OpenSubkey(name, platform::RegistryAccess::Read);
            list.push_back(json{
                {"name", name},
                {"description", zone ? zone->Read(kZoneDescriptionValue).value_or(std::string())
                                     : std::string()}});
        }
    }
    return Json(200, json{{"zones", list}});
}

WebResponse WebApi::ListMessages() {
    json list = json::array();
    if (auto key = store_.OpenKey(kMessagesKey, platform::RegistryAccess::Read)) {
        // Same pattern as ListZones, but for the messages key and its text value.
        for (const auto& name : key->SubkeyNames()) {
            auto message = key->OpenSubkey(name, platform::RegistryAccess::Read);
            list.push_back(
                json{{"name", name},
                     {"text", message ? message->Read(kMessageTextValue).value_or(std::string())
                                      : std::string()}});
        }
    }
    return Json(200, json{{"messages", list}});
}

// An unknown id gives an empty string. The blank line ending the text closes one server-sent
// event.
std::string WebApi::EventFor(const std::string& id) {
    const BookEntry* entry = book_.Find(id);
    if (!entry) {
        return {};
    }
    return "data: " + Summary(*entry).dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n";
}

}  // namespace vorna::server::web

// The HTTP API under /api/v1 and the console's files, apart from any HTTP library: one
// request in, one answer out (later, for logons, which run off the loop). Lives on the
// server's loop; every call is made there.
#pragma once

#include "server/core/dispatch_targets.hpp"
#include "server/core/logon_queue.hpp"
#include "server/core/socket_information.hpp"
#include "server/web/alert_book.hpp"
#include "server/web/api_tokens.hpp"
#include "server/web/web_sessions.hpp"

#include <asio/io_context.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vorna::server::web {

struct WebRequest {
    std::string method;                          // "GET", "POST", "DELETE"
    std::string path;                            // without the query
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string peer;  // the client's address
};

struct WebResponse {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool event_stream = false;  // the server keeps the answer open and streams changes
};

using Reply = std::function<void(WebResponse)>;

// Told the web caller's address just before the engine sends that caller's alert (and
// an empty one after it), so the engine's audit event names the right address.
using SendingFrom = std::function<void(const std::string& peer)>;

struct WebApiOptions {
    std::size_t max_body = 64 * 1024;
    double rate_per_second = 20;  // from one address; 0: no limit
    double rate_burst = 60;
    bool secure_cookies = false;              // set when served over TLS
    std::string sender_name = "vornaserver";  // CAP <sender> of alerts written out
};

class WebApi {
  public:
    using Authenticate = std::function<bool(const std::string& user, const std::string& password,
                                            const std::string& peer)>;

    WebApi(asio::io_context& io, AlertService& alerts, AlertBook& book,
           platform::RegistryStore& store, LogonQueue& logons, Authenticate authenticate,
           SendingFrom sending_from, WebApiOptions options = {});

    void Handle(const WebRequest& request, const Reply& reply);

    // The event stream's text for one alert: "data: {...}\n\n".
    std::string EventFor(const std::string& id);

  private:
    struct Caller {
        std::string name;  // "token:NAME" or "manager:USER"
        bool session = false;
    };

    void Route(const WebRequest& request, const Caller& caller, const Reply& reply);
    std::optional<Caller> Identify(const WebRequest& request, WebResponse& refusal);
    void LogOn(const WebRequest& request, const Reply& reply);

    WebResponse Send(const WebRequest& request, const Caller& caller);
    WebResponse SendOrder(const AlertOrder& order, const Caller& caller, const std::string& peer,
                          const std::string& cap_key, int status_created);
    WebResponse Clear(const Caller& caller, const std::string& id, const std::string& peer);
    WebResponse TakeCap(const WebRequest& request, const Caller& caller);
    WebResponse TakeWebhook(const WebRequest& request, const Caller& caller);
    WebResponse ListAlerts();
    WebResponse ShowAlert(const std::string& id, bool report);
    WebResponse AlertAsCap(const std::string& id);
    WebResponse ListZones();
    WebResponse ListMessages();
    std::optional<std::string> UnknownZone(const std::vector<std::string>& zones);

    asio::io_context& io_;
    AlertService& alerts_;
    AlertBook& book_;
    platform::RegistryStore& store_;
    LogonQueue& logons_;
    Authenticate authenticate_;
    SendingFrom sending_from_;
    // Sends a request through the engine as `caller`; the engine writes the audit event.
    void Broadcast(const Caller& caller, const std::string& peer, std::string_view block);
    WebApiOptions options_;
    ApiTokens tokens_;
    WebSessions sessions_;
    RateLimiter limiter_;
    // The connection the engine sees as the sender of web alerts: never opened, so it
    // receives nothing and carries no GUID.
    std::shared_ptr<SocketInformation> sender_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

WebResponse JsonError(int status, const std::string& reason);

}  // namespace vorna::server::web

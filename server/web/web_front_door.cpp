/*
 * Joins the web side to the server: the front door owns the alert book over the context's table
 * and, once started, the WebApi and WebServer built on it. EngineOptions must shape the engine's
 * options before the engine exists; Start then wires book changes to the server, and Stop unhooks
 * them before stopping it.
 */
#include "server/web/web_front_door.hpp"

#include "server/web/cap_alert.hpp"
#include "server/web/web_api.hpp"
#include "server/web/web_server.hpp"

namespace vorna::server::web {

WebFrontDoor::WebFrontDoor(ServerContext& context, WebSettings settings)
    : context_(context), settings_(settings), book_(context.table) {}

WebFrontDoor::~WebFrontDoor() {
    Stop();
}

// The returned hooks capture this, so the front door has to outlive the engine that holds them;
// on_sent is set every time and replaces any hook the caller passed.
BroadcastEngineOptions WebFrontDoor::EngineOptions(BroadcastEngineOptions options) {
    if (options.audit) {
        // The engine sees web alerts come from a connection that has no address.
        options.audit = [inner = options.audit, this](unsigned id,
                                                      const std::vector<std::string>& strings,
                                                      const AuditSubject& subject) {
            // An empty sending_peer_ means no web caller is recorded, so the event passes through
            // unchanged.
            if (sending_peer_.empty()) {
                inner(id, strings, subject);
                return;
            }
            AuditSubject web = subject;
            web.peer = sending_peer_;
            std::vector<std::string> texts = strings;
            for (auto& text : texts) {
                // Only texts exactly equal to the engine's peer are swapped, so other strings that
                // merely contain it stay as they are.
                if (text == subject.peer) {
                    text = sending_peer_;
                }
            }
            inner(id, texts, web);
        };
    }
    options.on_sent = [this](const std::string& id, std::string_view block,
                             const std::vector<std::uint64_t>& recipients) {
        book_.NoteSent(id, block, recipients);
    };
    return options;
}

void WebFrontDoor::Start(ServingContext& serving, AlertService& alerts) {
    if (!settings_.enabled) {
        return;
    }
    const Trace& trace = context_.trace;
    if (!settings_.port_valid) {
        trace(kTraceBasic, "Web API not started: \"WebPort\" is not a port number\n");
        return;
    }
    InitialiseXml();
    WebApiOptions options;
    options.rate_per_second = settings_.rate_limit;
    // The burst is three times the rate: with the default 20 per second, one address may send 60
    // requests at once.
    options.rate_burst = 3.0 * settings_.rate_limit;
    api_ = std::make_unique<WebApi>(
        context_.io, alerts, book_, context_.store, serving.logons, serving.authenticate,
        [this](const std::string& peer) { sending_peer_ = peer; }, options);
    // The one place where TLS would wrap the endpoint, once the server has a key.
    server_ = std::make_unique<WebServer>(context_.io, *api_, trace,
                                          WebServerOptions{.port = settings_.port});
    if (auto failure = server_->Start()) {
        trace(kTraceBasic, "Web API cannot serve on port ", settings_.port, ": ", *failure, "\n");
        server_.reset();
        return;
    }
    book_.OnChange([server = server_.get()](const std::string& id) { server->AlertChanged(id); });
    trace(kTraceBasic, "Web console and API on port ", server_->Port(), " (HTTP)\n");
}

void WebFrontDoor::Stop() {
    book_.OnChange({});
    if (server_) {
        server_->Stop();
    }
}

}  // namespace vorna::server::web

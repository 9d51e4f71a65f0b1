// The web side of the server, as one part the program plugs in: it keeps the book of
// alerts (fed by the broadcast engine and by every acknowledgement) and, when
// "WebEnabled" is set, serves the API and the console on "WebPort".
#pragma once

#include "server/core/server_host.hpp"
#include "server/delivery/broadcast_engine.hpp"
#include "server/web/alert_book.hpp"
#include "server/web/web_settings.hpp"

#include <memory>

namespace vorna::server::web {

class WebApi;
class WebServer;

class WebFrontDoor {
  public:
    WebFrontDoor(ServerContext& context, WebSettings settings);
    ~WebFrontDoor();

    // The broadcast engine's options with the book's hook added, and its audit events
    // of web alerts given the web caller's address.
    BroadcastEngineOptions EngineOptions(BroadcastEngineOptions options);
    // Every received block passes here (acknowledgements).
    void NoteAcknowledgement(const SocketInformation& connection, std::string_view block) {
        book_.NoteAcknowledgement(connection, block);
    }
    void Start(ServingContext& serving, AlertService& alerts);
    void Stop();

  private:
    ServerContext& context_;
    WebSettings settings_;
    AlertBook book_;
    // The address of the web caller whose alert the engine is sending right now.
    std::string sending_peer_;
    std::unique_ptr<WebApi> api_;
    std::unique_ptr<WebServer> server_;
};

// Forwards to the engine and lets the front door see every block.
class ObservedAlerts : public AlertService {
  public:
    ObservedAlerts(AlertService& inner, WebFrontDoor& web) : inner_(inner), web_(web) {}
    void NoteAcknowledgement(const SocketInformation& connection, std::string_view block) override {
        inner_.NoteAcknowledgement(connection, block);
        web_.NoteAcknowledgement(connection, block);
    }
    void BroadcastAlert(const SocketInformation& sender, std::string_view block) override {
        inner_.BroadcastAlert(sender, block);
    }
    void NoteRegistration(SocketInformation& connection) override {
        inner_.NoteRegistration(connection);
    }
    void AnswerReportRequest(SocketInformation& connection, std::string_view block) override {
        inner_.AnswerReportRequest(connection, block);
    }

  private:
    AlertService& inner_;
    WebFrontDoor& web_;
};

}  // namespace vorna::server::web

// The HTTP endpoint on the server's own loop: RESTinio (on standalone Asio) parses HTTP;
// WebApi answers; open event streams get every change of an alert, at most twice a
// second each. The only file that sees the HTTP library.
#pragma once

#include "server/core/trace.hpp"
#include "server/web/web_api.hpp"

#include <asio/io_context.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vorna::server::web {

struct WebServerOptions {
    std::string address = "0.0.0.0";
    std::uint16_t port = 15203;
    std::size_t max_connections = 256;
    std::size_t max_streams = 32;
};

class WebServer {
  public:
    WebServer(asio::io_context& io, WebApi& api, const Trace& trace, WebServerOptions options);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds and starts accepting; the reason when it cannot.
    std::optional<std::string> Start();
    void Stop();
    std::uint16_t Port() const { return port_; }
    // An alert changed: streams hear about it on their next turn.
    void AlertChanged(const std::string& id);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
};

}  // namespace vorna::server::web

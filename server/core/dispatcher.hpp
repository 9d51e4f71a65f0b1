// The server's reaction to one received block on one connection: greeting, identity,
// directory commands, authentication, client record, alert.
#pragma once

#include "server/core/connection_table.hpp"
#include "server/core/dispatch_targets.hpp"
#include "server/core/logon_queue.hpp"
#include "server/core/socket_information.hpp"
#include "server/core/trace.hpp"

#include <asio/io_context.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorna::server {

// Decides an AUTH request; blocking (a logon may take seconds), so it runs on the
// logon queue.
using Authenticate = std::function<bool(const std::string& user, const std::string& password)>;
// The quick part of the decision, on the loop: true or false when it is decided without
// a logon (the configured local credentials), nullopt when a logon must decide.
using LocalLogon =
    std::function<std::optional<bool>(const std::string& user, const std::string& password)>;

struct DispatcherOptions {
    bool domain_authentication_enabled = false;
    LocalLogon local_logon;  // none: every request goes to the logon queue
};

class Dispatcher {
  public:
    Dispatcher(asio::io_context& io, LogonQueue& logons, const ConnectionTable& table,
               const Trace& trace, DirectoryService& directory, AlertService& alerts,
               Authenticate authenticate, DispatcherOptions options);

    void DispatchServerBlock(SocketInformation& connection, std::string_view block);

  private:
    // The steps after the AUTH request: client record, then the alert.
    void FinishBlock(SocketInformation& connection, std::string_view block);
    // Sends the answer; false when nothing more of the block is to be done.
    bool AnswerAuthentication(SocketInformation& connection, bool approved);
    void CopyIdentity(SocketInformation& connection, std::string_view block) const;
    void RunAlert(SocketInformation& connection, std::string_view block);

    asio::io_context& io_;
    LogonQueue& logons_;
    const ConnectionTable& table_;
    const Trace& trace_;
    DirectoryService& directory_;
    AlertService& alerts_;
    Authenticate authenticate_;
    DispatcherOptions options_;
};

}  // namespace vorna::server

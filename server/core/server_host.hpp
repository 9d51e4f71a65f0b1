// The server program: banner, settings, command line, the service run under systemd
// and the foreground mode. The directory and delivery parts are built by the program
// through a factory, so the core does not depend on them.
#pragma once

#include "common/event_messages.hpp"
#include "common/server_settings.hpp"
#include "platform/notice.hpp"
#include "platform/registry.hpp"
#include "server/core/audit_event.hpp"
#include "server/core/connection_table.hpp"
#include "server/core/dispatch_targets.hpp"
#include "server/core/logon_queue.hpp"
#include "server/core/trace.hpp"

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorna::server {

// What the parts outside the core get to work with; all of it outlives them.
struct ServerContext {
    asio::io_context& io;
    asio::thread_pool& workers;
    ConnectionTable& table;
    const Trace& trace;
    platform::RegistryStore& store;
    platform::Notifier& notifier;
    const ServerSettings& settings;
    // Where the audit events of alerts and directory changes go.
    AuditSink audit = {};
};

// What the core lends to front doors other than the TCP listener (the web API): the
// logon threads and the manager check, both alive while the loop runs.
struct ServingContext {
    LogonQueue& logons;
    std::function<bool(const std::string& user, const std::string& password,
                       const std::string& peer)>
        authenticate;
    const EventWriter& events;
};

class ServerComponents {
  public:
    virtual ~ServerComponents() = default;
    virtual DirectoryService& Directory() = 0;
    virtual AlertService& Alerts() = 0;
    // The listener is up and the loop is about to run: open further front doors.
    virtual void StartServing(ServingContext& /*context*/) {}
    // The loop has ended: store what is still waiting and cut long jobs short (e-mail),
    // before the run waits for its workers.
    virtual void Stop() {}
};

using ComponentFactory = std::function<std::unique_ptr<ServerComponents>(ServerContext&)>;

// How the listener's set-up went.
struct ServerStart {
    std::optional<std::uint16_t> port;  // the bound port; nullopt when it failed
    std::string failure;                // why it failed
};

// One run of the network side: listens, serves, and returns after SIGINT or SIGTERM.
class ServerRuntime {
  public:
    ServerRuntime(const ServerSettings& settings, platform::RegistryStore& store,
                  platform::Notifier& notifier, const EventWriter& events, const Trace& trace,
                  ComponentFactory factory);

    // on_started learns whether the listener is up. A server that cannot listen serves
    // nobody: the run then ends at once and returns 1; otherwise 0 after a stop signal.
    int Run(const std::function<void(const ServerStart&)>& on_started);
    // The signal that ended the run (0 when none did).
    int StopSignal() const { return stop_signal_; }
    // Logons were still running in PAM at the stop and were left behind: the process
    // must end without running its exit handlers (the logons' threads live on).
    bool AbandonedLogons() const { return abandoned_logons_; }

  private:
    const ServerSettings& settings_;
    platform::RegistryStore& store_;
    platform::Notifier& notifier_;
    const EventWriter& events_;
    const Trace& trace_;
    ComponentFactory factory_;
    int stop_signal_ = 0;
    bool abandoned_logons_ = false;
};

struct ServerProgramIo {
    std::ostream& out;
    std::ostream& err;
};

// The program entry: returns the process exit code.
int ServerMain(const std::vector<std::string>& args, const ComponentFactory& factory,
               ServerProgramIo io);

}  // namespace vorna::server

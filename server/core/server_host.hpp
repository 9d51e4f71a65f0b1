// The server program: banner, settings, command line, the service run under systemd
// and the foreground mode. The directory and delivery parts are built by the program
// through a factory, so the core does not depend on them.
#pragma once

#include "common/event_messages.hpp"
#include "common/server_settings.hpp"
#include "platform/notice.hpp"
#include "platform/registry.hpp"
#include "server/core/connection_table.hpp"
#include "server/core/dispatch_targets.hpp"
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
};

class ServerComponents {
  public:
    virtual ~ServerComponents() = default;
    virtual DirectoryService& Directory() = 0;
    virtual AlertService& Alerts() = 0;
};

using ComponentFactory = std::function<std::unique_ptr<ServerComponents>(ServerContext&)>;

// One run of the network side: listens, serves, and returns after SIGINT or SIGTERM.
class ServerRuntime {
  public:
    ServerRuntime(const ServerSettings& settings, platform::RegistryStore& store,
                  platform::Notifier& notifier, const EventWriter& events, const Trace& trace,
                  ComponentFactory factory);

    // on_started gets the bound port once the listener is up, or nullopt when it could
    // not be set up (the run then goes on without it, as a service must). Returns 0.
    int Run(const std::function<void(std::optional<std::uint16_t>)>& on_started);

  private:
    const ServerSettings& settings_;
    platform::RegistryStore& store_;
    platform::Notifier& notifier_;
    const EventWriter& events_;
    const Trace& trace_;
    ComponentFactory factory_;
};

struct ServerProgramIo {
    std::ostream& out;
    std::ostream& err;
};

// The program entry: returns the process exit code.
int ServerMain(const std::vector<std::string>& args, const ComponentFactory& factory,
               ServerProgramIo io);

}  // namespace vorna::server

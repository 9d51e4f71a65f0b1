/*
 * Runs the agent as a service. Without a service manager it returns 0 at once. Otherwise it starts
 * the agent and reports ready, then blocks in the loop until SIGTERM or SIGINT. It then reports
 * stopping, stops the agent and returns 0.
 */
#include "client/agent/agent_service.hpp"

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include <ostream>

#include "client/agent/agent.hpp"
#include "platform/process.hpp"

namespace vorna::client {

int RunAgentService(std::ostream& out, std::ostream& err) {
    if (!platform::StartedByServiceManager()) {
        return 0;
    }
    // Installed before anything runs, so a stop request is never the default action.
    asio::io_context main_loop(1);
    asio::signal_set stop_signals(main_loop, SIGTERM, SIGINT);

    Agent agent(out, err);
    agent.Start();
    platform::NotifyServiceManager("READY=1");

    stop_signals.async_wait([&](const std::error_code& error, int) {
        // An error means the wait was cancelled. The loop then runs out of work, and run returns
        // anyway.
        if (!error) {
            main_loop.stop();
        }
    });
    // The loop blocks this thread; the agent's connection does its work outside it.
    main_loop.run();

    platform::NotifyServiceManager("STOPPING=1");
    agent.Stop();
    return 0;
}

}  // namespace vorna::client

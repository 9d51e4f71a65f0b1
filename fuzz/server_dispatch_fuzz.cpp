// The server's reaction to received blocks: arbitrary blocks (one per piece of the
// input, each at most one receive) go from one real connection through the dispatcher
// to the real directory and broadcast engine over a store in a temporary file, beside a
// second connection that stands for an agent. The loop runs between blocks as it would
// between receives; the store starts afresh for every input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/thread_pool.hpp>

#include "common/server_settings.hpp"
#include "fuzz/fuzz_support.hpp"
#include "protocol/protocol_tags.hpp"
#include "server/core/connection_table.hpp"
#include "server/core/dispatcher.hpp"
#include "server/core/logon_queue.hpp"
#include "server/core/socket_information.hpp"
#include "server/delivery/broadcast_engine.hpp"
#include "server/directory/directory.hpp"

namespace {

using namespace vorna;
using asio::ip::tcp;

// Stands in for the listener: blocks are handed to the dispatcher directly.
struct Owner : server::ConnectionOwner {
    void OnBlock(server::SocketInformation&, std::string_view) override {}
    void OnClosed(server::SocketInformation&) override {}
    std::string& ReceiveBuffer() override { return buffer; }
    std::string buffer;
};

struct Server {
    Server()
        : directory(io, store.Store(), notifier, trace),
          alerts(io, workers, table, trace, store.Store(), notifier, settings,
                 {.report_delay = std::chrono::milliseconds(0)}),
          dispatcher(
              io, logons, table, trace, directory, alerts,
              [](const std::string&, const std::string&, const std::string&) { return false; },
              {.domain_authentication_enabled = true,
               // Decided on the loop, so every input runs the same way.
               .local_logon = [](const std::string& user, const std::string& password,
                                 const std::string&) -> std::optional<bool> {
                   return user == "admin" && password == "secret";
               }}) {
        acceptor.open(tcp::v4());
        acceptor.bind({asio::ip::address_v4::loopback(), 0});
        acceptor.listen();
    }

    ~Server() {
        io.poll();
        alerts.Stop();
        workers.join();
    }

    // A new connection as accepted, and the socket of its peer.
    std::pair<std::shared_ptr<server::SocketInformation>, tcp::socket> Connect() {
        tcp::socket peer(io);
        // libFuzzer's timers interrupt system calls now and then.
        std::error_code error;
        do {
            peer.close(error);
            peer.connect(acceptor.local_endpoint(), error);
        } while (error == asio::error::interrupted);
        fuzz::Check(!error);
        tcp::socket accepted(io);
        do {
            acceptor.accept(accepted, error);
        } while (error == asio::error::interrupted);
        fuzz::Check(!error);
        auto connection = std::make_shared<server::SocketInformation>(std::move(accepted), owner);
        fuzz::Check(table.Add(connection).has_value());
        connection->Start();
        peer.non_blocking(true);
        return {connection, std::move(peer)};
    }

    static void Drain(tcp::socket& peer) {
        char sink[65536];
        std::error_code error;
        while (peer.read_some(asio::buffer(sink), error) > 0) {
        }
    }

    fuzz::TemporaryStore store;
    fuzz::SilentNotifier notifier;
    std::ostringstream trace_out;
    server::Trace trace{0, trace_out};
    ServerSettings settings;
    asio::io_context io;
    asio::thread_pool workers{1};
    server::ConnectionTable table;
    server::LogonQueue logons{io, trace};
    server::Directory directory;
    server::BroadcastEngine alerts;
    server::Dispatcher dispatcher;
    Owner owner;
    tcp::acceptor acceptor{io};
};

Server& Shared() {
    static Server server;
    return server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::AsText(data, size);
    if (input.size() > 8 * protocol::kServerReceiveBuffer) {
        return 0;
    }
    auto& s = Shared();
    auto [agent, agent_peer] = s.Connect();
    agent->guid = "0123456789abcdef0123456789abcdef";
    agent->computer_name = "AGENT";
    auto [manager, manager_peer] = s.Connect();
    for (const auto block : fuzz::SplitPieces(input)) {
        if (!manager->IsOpen()) {
            break;
        }
        s.dispatcher.DispatchServerBlock(*manager, block.substr(0, protocol::kServerBlockMax));
        s.io.poll();
        s.io.restart();
        Server::Drain(manager_peer);
        Server::Drain(agent_peer);
    }
    fuzz::Check(s.directory.CommitClientRecords());
    manager->Close();
    agent->Close();
    s.io.poll();
    s.io.restart();
    s.table.Remove(*manager);
    s.table.Remove(*agent);
    s.store.Reset();
    return 0;
}

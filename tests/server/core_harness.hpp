// An in-process server core on a loopback port with recording directory and alert
// doubles, its loop on its own thread; tests talk to it through real sockets.
#pragma once

#include "server/core/connection_table.hpp"
#include "server/core/dispatch_targets.hpp"
#include "server/core/dispatcher.hpp"
#include "server/core/listener.hpp"
#include "server/core/send_to_managers.hpp"
#include "server/core/trace.hpp"
#include "tests/server/loop_thread.hpp"
#include "tests/support/eventually.hpp"

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vorna::test {

struct RecordingDirectory : server::DirectoryService {
    void UpdateClientRecord(const server::SocketInformation& c) override {
        Add("record " + c.guid);
    }
    void ExecuteDirectoryCommand(server::SocketInformation&, std::string_view block) override {
        Add(std::string("command ") +
            (block.find("<DELETE>") != std::string_view::npos ? "DELETE" : "UPDATE"));
    }
    void StreamDirectory(server::SocketInformation& c) override {
        Add("stream");
        c.Send("<VORNA><MODE>DATASTREAM</MODE></VORNA>");
    }
    void Add(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    std::vector<std::string> Calls() {
        std::lock_guard lock(mutex);
        return calls;
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

struct RecordingAlerts : server::AlertService {
    void NoteAcknowledgement(const server::SocketInformation&, std::string_view) override {}
    void BroadcastAlert(const server::SocketInformation& sender, std::string_view block) override {
        std::lock_guard lock(mutex);
        senders.push_back(sender.SocketId());
        blocks.emplace_back(block);
    }
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return senders.size();
    }
    std::vector<std::string> Blocks() {
        std::lock_guard lock(mutex);
        return blocks;
    }
    std::mutex mutex;
    std::vector<int> senders;
    std::vector<std::string> blocks;
};

struct HarnessOptions {
    server::ListenerOptions listener{.port = 0};
    server::DispatcherOptions dispatcher{};
    std::size_t capacity = server::ConnectionTable::kMaxConnections;
    // Accepts exactly this user and password.
    std::string user = "admin";
    std::string password = "secret";
    server::LogonQueueOptions logons{};
    // Runs inside every logon before it is decided (to hold logons up).
    std::function<void()> during_logon;
};

class CoreHarness {
  public:
    explicit CoreHarness(HarnessOptions options = {})
        : table(options.capacity),
          trace(99, trace_out),
          listener(io, table, trace, options.listener),
          logons(io, trace, options.logons),
          dispatcher(
              io, logons, table, trace, directory, alerts,
              [this, options](const std::string& user, const std::string& password,
                              const std::string&) {
                  ++auth_calls;
                  if (options.during_logon) {
                      options.during_logon();
                  }
                  return user == options.user && password == options.password;
              },
              options.dispatcher) {
        listener.SetBlockHandler([this](server::SocketInformation& c, std::string_view block) {
            {
                std::lock_guard lock(blocks_mutex);
                block_sizes.push_back(block.size());
            }
            dispatcher.DispatchServerBlock(c, block);
        });
        if (listener.Start()) {
            throw std::runtime_error("listener did not start");
        }
        port = listener.Port();
        loop.Start();
    }

    ~CoreHarness() {
        loop.Stop([this] { listener.Stop(); });
        workers.join();
    }

    // Runs f on the loop thread and returns its result.
    template <typename F>
    auto OnLoop(F f) {
        return loop.OnLoop(std::move(f));
    }

    std::size_t Count() {
        return OnLoop([this] { return table.Count(); });
    }

    // Waits until the table holds n connections (the loop accepts asynchronously).
    bool WaitForCount(std::size_t n) {
        return Eventually([&] { return Count() == n; });
    }

    // Waits until n messages have been handed on from all connections together, and the
    // loop has finished handling them (their logons submitted, their answers queued).
    bool WaitForBlocks(std::size_t n) {
        const bool arrived = Eventually([&] { return BlockSizes().size() >= n; });
        OnLoop([] { return 0; });
        return arrived;
    }

    std::vector<std::size_t> BlockSizes() {
        std::lock_guard lock(blocks_mutex);
        return block_sizes;
    }

    asio::io_context io;
    asio::thread_pool workers{2};
    server::ConnectionTable table;
    std::ostringstream trace_out;  // written on the loop only
    server::Trace trace;
    RecordingDirectory directory;
    RecordingAlerts alerts;
    server::Listener listener;
    server::LogonQueue logons;
    server::Dispatcher dispatcher;
    std::atomic<int> auth_calls{0};
    std::mutex blocks_mutex;
    std::vector<std::size_t> block_sizes;
    std::uint16_t port = 0;
    LoopThread loop{io};
};

}  // namespace vorna::test

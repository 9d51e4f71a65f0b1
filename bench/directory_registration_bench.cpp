// How long the server takes to store a registration storm: N clients registering for
// the first time, then the same N again, through the directory as the dispatcher calls
// it, on a store in a temporary folder. Also how long the event loop is held by one
// commit turn at most, and what streaming the resulting client list to a manager costs.
//
//   directory_registration_bench [--clients N] [--batch N] [--compare-unbatched N]
#include "platform/notice.hpp"
#include "platform/registry.hpp"
#include "server/core/socket_information.hpp"
#include "server/core/trace.hpp"
#include "server/directory/directory.hpp"
#include "server/directory/directory_stream.hpp"

#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vorna::server::Directory;
using vorna::server::SocketInformation;

// batch defaults to the queue's own default. Parse rejects zero for clients and for batch, and an
// unbatched count of 0 skips the comparison round.
struct Options {
    std::size_t clients = 10000;
    std::size_t batch = vorna::server::ClientRecordQueue::kDefaultBatch;
    std::size_t unbatched = 500;  // clients stored one commit each, for comparison (0: skip)
};

// Prints the directory's notices to standard error, so they appear beside the figures on standard
// output.
struct StderrNotifier : vorna::platform::Notifier {
    void Show(const vorna::platform::Notice& notice) override {
        std::cerr << "notice: " << notice.text << "\n";
    }
};

// Connection owner that ignores blocks and closes. ReceiveBuffer returns a member, so the
// reference stays valid as long as the owner does.
struct NoOwner : vorna::server::ConnectionOwner {
    void OnBlock(SocketInformation&, std::string_view) override {}
    void OnClosed(SocketInformation&) override {}
    std::string& ReceiveBuffer() override { return buffer; }
    std::string buffer;
};

// mkdtemp rewrites the XXXXXX in place, which is why the pattern is a writable string. The
// destructor passes an error_code so that removal failures are ignored rather than thrown.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "vorna-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// total_ms is wall time from the first call to the end of the loop, longest_turn_ms is the largest
// gap between two probe runs, and turns counts the probe runs.
struct Round {
    double total_ms = 0;
    double longest_turn_ms = 0;
    std::size_t turns = 0;
};

// Registers `count` clients (GUIDs from `first`) and runs the loop until all are stored.
// A probe handler re-posts itself between the commit turns: the longest gap between two
// of its runs is the longest the loop was unavailable to anything else.
Round Register(asio::io_context& io, Directory& directory, SocketInformation& connection,
               std::size_t first, std::size_t count, const char* user) {
    // Taken before the update calls, so the total includes queuing the records as well as storing
    // them.
    const auto start = Clock::now();
    for (std::size_t i = first; i < first + count; ++i) {
        // 32 hex digits plus the terminator. For example, i = 26 gives 30 zeros followed by "1a",
        // so rounds that start from the same first value reuse the same GUIDs.
        char guid[33];
        std::snprintf(guid, sizeof guid, "%032zx", i);
        // A single SocketInformation is reused, and its fields are overwritten for each client.
        connection.guid = guid;
        connection.computer_name = "PC-" + std::to_string(i);
        connection.client_version = "2.9";
        connection.user_name = user;
        directory.UpdateClientRecord(connection);
    }
    Round round;
    auto last = Clock::now();
    // A std::function, so that the lambda can post a copy of itself. Each copy captures round,
    // last, directory and probe by reference, and all of them outlive io.run().
    std::function<void()> probe = [&] {
        const auto now = Clock::now();
        round.longest_turn_ms = std::max(round.longest_turn_ms, Milliseconds(now - last));
        last = now;
        ++round.turns;
        // Once nothing is pending, the probe stops posting, and io.run() returns when no other
        // work remains.
        if (directory.PendingClientRecords() > 0) {
            asio::post(io, probe);
        }
    };
    asio::post(io, probe);
    // An io_context whose run() has returned must be restarted before run() can process handlers
    // again.
    io.restart();
    io.run();
    round.total_ms = Milliseconds(Clock::now() - start);
    return round;
}

// Streams the directory to a manager connected over loopback, as after its logon, and
// runs the loop until the manager has received `expected` bytes, probing as above.
Round StreamToManager(asio::io_context& io, Directory& directory, NoOwner& owner,
                      std::size_t expected) {
    // Port 0 lets the kernel choose a free loopback port, and local_endpoint reports which one it
    // chose.
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    asio::ip::tcp::socket manager(io);
    // The blocking connect completes against the listen backlog before the accept. Switching to
    // non-blocking afterwards makes read_some in the probe return would_block instead of stalling
    // the loop.
    manager.connect(acceptor.local_endpoint());
    manager.non_blocking(true);
    auto connection = std::make_shared<SocketInformation>(acceptor.accept(), owner);

    Round round;
    std::size_t received = 0;
    std::vector<char> buffer(1 << 16);
    const auto start = Clock::now();
    // start is taken before this call, so total_ms includes the time spent building and queuing
    // the stream.
    directory.StreamDirectory(*connection);
    auto last = Clock::now();
    std::function<void()> probe = [&] {
        const auto now = Clock::now();
        round.longest_turn_ms = std::max(round.longest_turn_ms, Milliseconds(now - last));
        last = now;
        std::error_code ec;
        // read_some returns 0 once it sets an error, so this drains every byte available now and
        // then stops.
        while (std::size_t n = manager.read_some(asio::buffer(buffer), ec)) {
            received += n;
        }
        // Only would_block counts as still open. End of file or any other error stops the probing
        // even if the stream is short, and the mismatch is then reported below.
        const bool open = !ec || ec == asio::error::would_block;
        if (received < expected && open) {
            asio::post(io, probe);
        }
    };
    asio::post(io, probe);
    io.restart();
    io.run();
    round.total_ms = Milliseconds(Clock::now() - start);
    connection->Close();
    // A short count is only printed, and the round is still returned and reported.
    if (received != expected) {
        std::cerr << "manager received " << received << " of " << expected << " bytes\n";
    }
    return round;
}

// Arguments are read as name and value pairs. A value that is not a number becomes 0, which is
// rejected for clients and batch and means skip for the comparison round. An even argc leaves a
// trailing name without a value, so it is rejected.
bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const std::size_t value = std::strtoull(argv[i + 1], nullptr, 10);
        if (name == "--clients") {
            options.clients = value;
        } else if (name == "--batch") {
            options.batch = value;
        } else if (name == "--compare-unbatched") {
            options.unbatched = value;
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && options.clients > 0 && options.batch > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::cerr << "usage: " << argv[0] << " [--clients N] [--batch N] [--compare-unbatched N]\n";
        return 2;
    }
    // Declared before the store, so the store is destroyed before the folder is removed.
    TempFolder folder;
    auto store = vorna::platform::RegistryStore::Open(folder.Path() / "store.db");
    StderrNotifier notifier;
    vorna::server::Trace trace(0, std::cout);
    asio::io_context io;
    NoOwner owner;
    // The socket is never connected. The connection only carries each client's fields into
    // UpdateClientRecord.
    SocketInformation connection(asio::ip::tcp::socket(io), owner);

    std::cout << "store: " << store->Path() << " (WAL, synchronous=FULL)\n";
    {
        // The directory lives in this block, so it is destroyed before the store is read back
        // below.
        Directory directory(io, *store, notifier, trace, {.record_batch = options.batch});
        const Round first = Register(io, directory, connection, 0, options.clients, "ann");
        std::printf(
            "%zu first registrations stored in %.0f ms (%.0f per second), batches of %zu; "
            "longest loop turn %.1f ms\n",
            options.clients, first.total_ms, options.clients * 1000.0 / first.total_ms,
            options.batch, first.longest_turn_ms);

        // Same GUIDs as the first round, with a different user, so every key already exists and
        // the check below expects "bob".
        const Round again = Register(io, directory, connection, 0, options.clients, "bob");
        std::printf(
            "%zu repeated registrations (keys exist) stored in %.0f ms; longest loop turn "
            "%.1f ms\n",
            options.clients, again.total_ms, again.longest_turn_ms);

        // Runs the four stream builders straight into a counting sink, and the byte total becomes
        // what StreamToManager waits for.
        std::size_t messages = 0, bytes = 0;
        const auto start = Clock::now();
        const vorna::server::DirectoryContext context{*store, notifier, trace};
        const vorna::server::MessageSink count = [&](std::string_view m) {
            ++messages;
            bytes += m.size();
        };
        vorna::server::StreamSubnetZones(context, count);
        vorna::server::StreamCannedMessages(context, count);
        vorna::server::StreamZones(context, count);
        vorna::server::StreamClients(context, count);
        std::printf("directory stream built at once: %zu messages, %zu bytes in %.0f ms\n",
                    messages, bytes, Milliseconds(Clock::now() - start));

        const Round stream = StreamToManager(io, directory, owner, bytes);
        std::printf(
            "directory stream to a manager over loopback: %.0f ms until received; longest "
            "loop turn %.1f ms\n",
            stream.total_ms, stream.longest_turn_ms);
    }

    // A missing count reads as 0, which then fails the check.
    const auto stored = store->OpenKey(vorna::server::kClientsKey)->SubkeyCount().value_or(0);
    // Thirty-two zeros is the GUID that the %032zx format produces for client 0.
    const auto user = store
                          ->OpenKey(std::string(vorna::server::kClientsKey) + "\\" +
                                    "00000000000000000000000000000000")
                          ->Read("LastUsername");
    std::printf("check: %zu client keys, first client's last user \"%s\"\n", stored,
                user.value_or("?").c_str());
    if (stored != options.clients || user != "bob") {
        std::cerr << "registrations were lost\n";
        return 1;
    }

    if (options.unbatched > 0) {
        // record_batch of 1 makes every record its own commit. GUIDs start at options.clients, so
        // these are new keys rather than repeats. For example, 500 records in 2500 ms is 5 ms
        // each, and 10000 records would take about 50000 ms.
        Directory directory(io, *store, notifier, trace, {.record_batch = 1});
        const Round single =
            Register(io, directory, connection, options.clients, options.unbatched, "ann");
        std::printf(
            "for comparison, one commit per record: %zu first registrations in %.0f ms "
            "(%.2f ms each; %zu would take about %.0f ms)\n",
            options.unbatched, single.total_ms, single.total_ms / options.unbatched,
            options.clients, single.total_ms / options.unbatched * options.clients);
    }
    return 0;
}

/*
 * Feeds a hand-built directory stream from a loopback TCP server to ConsoleConnection, cut into
 * pieces of several sizes, and checks that the recorded directory tables come out whole each time.
 * RecordingEvents collects the console's callbacks under one mutex and wakes WaitFor whenever new
 * tables arrive. For each piece size, the server thread writes the whole stream and then keeps
 * reading until the console's socket closes. The connection is destroyed at the end of its scope
 * before the thread is joined.
 */
#include "manager/console_connection.hpp"

#include <gtest/gtest.h>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "tests/support/recording_notifier.hpp"

namespace vorna::manager {
namespace {

using asio::ip::tcp;

// Status texts and the latest tables share one mutex because the test thread reads them while
// callbacks run. Only OnDirectory notifies, so WaitFor re-checks only when tables are replaced.
struct RecordingEvents : ConsoleEvents {
    void OnStatus(std::string text) override {
        std::lock_guard lock(mutex);
        statuses.push_back(std::move(text));
    }
    void OnDirectory(std::shared_ptr<const DirectoryTables> t, bool) override {
        std::lock_guard lock(mutex);
        tables = std::move(t);
        changed.notify_all();
    }
    void OnReport(std::string, std::string) override {}
    void OnLogonAnswer(int, int) override {}
    void OnRelogonDeclined() override {}

    template <typename Predicate>
    bool WaitFor(Predicate done) {
        std::unique_lock lock(mutex);
        // Gives up after ten seconds per piece size. Each call replaces the tables rather than
        // merging them, so the predicate must hold on a single snapshot.
        return changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return tables && done(*tables); });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<const DirectoryTables> tables;
    std::vector<std::string> statuses;
};

std::string Data(const std::string& inner) {
    return "<VORNA><DATA>" + inner + "</DATA></VORNA>";
}

// A directory stream whose canned list (one message of about 60 KB) is longer than the
// 32,535-byte receive block, with tickles and a welcome between messages.
std::string Stream() {
    // Fifteen texts of 4,000 characters put this one message near 60,000 bytes, so it cannot
    // arrive within a single receive block.
    std::string canned = "<CANNEDINFO><CANNEDCOUNT>15</CANNEDCOUNT>";
    for (int i = 0; i < 15; ++i) {
        canned += "<CANNED><CANNEDNAME>m" + std::to_string(i) + "</CANNEDNAME><CANNEDTEXT>" +
                  std::string(4000, static_cast<char>('a' + i)) + "</CANNEDTEXT></CANNED>";
    }
    std::string stream =
        "Welcome! " + Data("<SUBNETZONE><SUBNETCOUNT>0</SUBNETCOUNT></SUBNETZONE>") +
        Data(canned + "</CANNEDINFO>") + " " + "<VORNA><MODE>DATASTREAM</MODE></VORNA>" +
        Data("<ZONECOUNT>2</ZONECOUNT>");
    for (const char* zone : {"North", "South"}) {
        stream += Data(std::string("<ZONE><ZONENAME>") + zone +
                       "</ZONENAME><ZONEDESCRIPTION></ZONEDESCRIPTION><ZONEMEMBERS>g1;g2"
                       "</ZONEMEMBERS></ZONE>");
    }
    stream += Data("<CLIENTCOUNT>3</CLIENTCOUNT>");
    for (int i = 0; i < 3; ++i) {
        stream += Data("<CLIENT>g" + std::to_string(i) + ":PC" + std::to_string(i) + "</CLIENT>");
    }
    return stream;
}

// Receives are cut anywhere: the console still gets every message whole, the long one too.
TEST(ConsoleConnection, DirectoryStreamSurvivesAnySplitAndLongMessages) {
    const std::string stream = Stream();
    ASSERT_GT(stream.size(), 60000u);
    // Sizes of 1 and 7 bytes split tags mid-name, 32,535 matches the receive block, and the full
    // size sends everything in one write.
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{7}, std::size_t{4093}, std::size_t{32535}, stream.size()}) {
        asio::io_context io;
        tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        std::thread server([&] {
            tcp::socket peer(io);
            acceptor.accept(peer);
            // Disables Nagle's algorithm so each small write leaves at once rather than being
            // gathered with the next one.
            peer.set_option(tcp::no_delay(true));
            for (std::size_t at = 0; at < stream.size(); at += piece) {
                asio::write(peer,
                            asio::buffer(stream.data() + at, std::min(piece, stream.size() - at)));
            }
            // Stay until the console has read it all.
            char byte;
            std::error_code ignored;
            // The loop ends only when a read fails, which happens once the console's socket
            // closes. This keeps the server's side open until the connection below is destroyed.
            peer.read_some(asio::buffer(&byte, 1), ignored);
            while (!ignored) {
                peer.read_some(asio::buffer(&byte, 1), ignored);
            }
        });
        RecordingEvents events;
        test::RecordingNotifier notifier;
        std::ostringstream trace_text;
        client::TraceOutput trace(trace_text);
        client::ClientSettings settings{"127.0.0.1", acceptor.local_endpoint().port(),
                                        std::string(32, 'a')};
        {
            // Scoped so the connection's destructor closes the socket, ending the server thread's
            // read loop before join is called.
            ConsoleConnection connection(settings, events, notifier, trace);
            connection.Start();
            EXPECT_TRUE(events.WaitFor([](const DirectoryTables& t) {
                return t.clients.size() == 3 && t.canned.size() == 15 && t.zones.size() == 2;
            })) << "pieces of "
                << piece;
        }
        server.join();
        std::lock_guard lock(events.mutex);
        ASSERT_TRUE(events.tables);
        // The fifteenth canned text uses the letter 'a' + 14, which is 'o', repeated 4,000 times.
        // This shows that the long message arrived intact across block boundaries.
        EXPECT_EQ(events.tables->canned[14].text, std::string(4000, 'o')) << piece;
        EXPECT_EQ(events.tables->zones[1].name, "South") << piece;
        EXPECT_EQ(events.tables->clients[2].computer_name, "PC2") << piece;
        // The last status must be the ready text, so no later status followed the directory.
        EXPECT_EQ(events.statuses.back(), "Ready.\r\n") << piece;
    }
}

}  // namespace
}  // namespace vorna::manager

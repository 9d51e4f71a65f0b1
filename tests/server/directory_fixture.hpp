// A directory over a temporary store, with helpers that fill the store the way the
// configurator or an older server would, and a notifier that records its notices.
#pragma once

#include "common/message_framer.hpp"
#include "platform/notice.hpp"
#include "platform/registry.hpp"
#include "server/core/trace.hpp"
#include "server/directory/directory.hpp"
#include "server/directory/directory_store.hpp"
#include "tests/support/recording_notifier.hpp"
#include "tests/support/test_support.hpp"

#include <gtest/gtest.h>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vorna::test {

using Messages = std::vector<std::string>;
using Values = std::vector<std::pair<std::string, std::string>>;
// Zone names with their member names.
using ZoneList = std::vector<std::pair<std::string, std::vector<std::string>>>;

inline constexpr const char* kMode = "<VORNA><MODE>DATASTREAM</MODE></VORNA>";

class DirectoryFixture : public ::testing::Test {
  protected:
    std::string Path(std::string_view list_key, std::string_view name) {
        return std::string(list_key) + "\\" + std::string(name);
    }

    platform::RegistryKey Put(std::string_view list_key, const std::string& name,
                              const Values& values) {
        auto key = store->CreateKey(Path(list_key, name));
        EXPECT_TRUE(key.has_value()) << name;
        for (const auto& [value, data] : values) {
            EXPECT_TRUE(key->Write(value, data));
        }
        return *key;
    }

    void PutZone(const std::string& name, const std::string& description,
                 std::initializer_list<std::string> members) {
        auto zone = Put(server::kZonesKey, name, {{"ZoneDescription", description}});
        for (const auto& member : members) {
            EXPECT_TRUE(zone.CreateSubkey(member).has_value());
        }
    }

    // Stores `count` clients (GUIDs 0, 1, ... in 32 hex digits, names PC0, PC1, ...) in
    // one transaction; returns the CLIENT lines a stream sends for them, in order.
    Messages PutClients(int count) {
        Messages lines;
        auto clients = store->OpenKey(server::kClientsKey);
        platform::RegistryStore::Transaction batch(*store);
        for (int i = 0; i < count; ++i) {
            char guid[33];
            std::snprintf(guid, sizeof guid, "%032x", i);
            clients->CreateSubkey(guid)->Write("ComputerName", "PC" + std::to_string(i));
            lines.push_back("<VORNA><DATA><CLIENT>" + std::string(guid) + ":PC" +
                            std::to_string(i) + "</CLIENT></DATA></VORNA>");
        }
        EXPECT_TRUE(batch.Commit());
        return lines;
    }

    // Zone names and their member names, as stored.
    ZoneList Zones() {
        ZoneList zones;
        auto list = store->OpenKey(server::kZonesKey);
        for (const auto& name : list->SubkeyNames()) {
            zones.emplace_back(name, list->OpenSubkey(name)->SubkeyNames());
        }
        return zones;
    }

    std::vector<std::string> Names(std::string_view list_key) {
        return store->OpenKey(list_key)->SubkeyNames();
    }

    std::optional<std::string> Read(std::string_view list_key, const std::string& name,
                                    std::string_view value) {
        auto key = store->OpenKey(Path(list_key, name));
        return key ? key->Read(value) : std::nullopt;
    }

    Messages Collect(void (*stream)(const server::DirectoryContext&, const server::MessageSink&)) {
        Messages messages;
        stream(context, [&](std::string_view m) { messages.emplace_back(m); });
        return messages;
    }

    // What a manager at the other end of a loopback connection receives while `act`
    // works on the server's side of it, cut into messages as a console cuts them. The
    // loop runs until nothing is left to send.
    template <typename Act>
    Messages Receive(Act act) {
        asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
        asio::ip::tcp::socket manager(io);
        manager.connect(acceptor.local_endpoint());
        manager.non_blocking(true);
        auto connection = std::make_shared<server::SocketInformation>(acceptor.accept(), owner);
        act(*connection);
        auto framer = protocol::MessageFramer::ForClient();
        std::vector<char> buffer(1 << 16);
        io.restart();
        for (;;) {
            io.poll();
            std::error_code ec;
            const std::size_t n = manager.read_some(asio::buffer(buffer), ec);
            if (n > 0) {
                framer.Append(std::string_view(buffer.data(), n));
            } else if (io.stopped()) {
                break;  // everything was written before the loop ran out of work
            }
        }
        connection->Close();
        Messages messages;
        for (std::string message;
             framer.Next(message) == protocol::MessageFramer::Result::kMessage;) {
            messages.push_back(message);
        }
        return messages;
    }

    Messages StreamAll() {
        return Receive([&](server::SocketInformation& c) { directory->StreamDirectory(c); });
    }

    Messages Command(const std::string& block) {
        return Receive(
            [&](server::SocketInformation& c) { directory->ExecuteDirectoryCommand(c, block); });
    }

    struct QuietOwner : server::ConnectionOwner {
        void OnBlock(server::SocketInformation&, std::string_view) override {}
        void OnClosed(server::SocketInformation&) override {}
        std::string& ReceiveBuffer() override { return buffer; }
        std::string buffer;
    };

    TempDir tmp;
    std::shared_ptr<platform::RegistryStore> store =
        platform::RegistryStore::Open(tmp / "store.db");
    RecordingNotifier notifier;
    std::ostringstream trace_out;
    server::Trace trace{99, trace_out};
    server::DirectoryContext context{*store, notifier, trace};
    asio::io_context io;
    QuietOwner owner;
    std::unique_ptr<server::Directory> directory =
        std::make_unique<server::Directory>(io, *store, notifier, trace);
};

}  // namespace vorna::test

// Client records: what a tagged block leaves in the client's key, and the batched
// storing that keeps a registration storm off the event loop without losing a record.
#include "server/directory/client_records.hpp"
#include "tests/server/directory_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace vorna::test {
namespace {

using server::kClientsKey;

struct NoOwner : server::ConnectionOwner {
    void OnBlock(server::SocketInformation&, std::string_view) override {}
    void OnClosed(server::SocketInformation&) override {}
    std::string& ReceiveBuffer() override { return buffer; }
    std::string buffer;
};

const std::string kGuid = "0123456789abcdef0123456789abcdef";

class ClientRecords : public DirectoryFixture {
  protected:
    // A connection record as the dispatcher leaves it after a registration.
    std::shared_ptr<server::SocketInformation> Connection(const std::string& guid,
                                                          const std::string& computer = "PC1",
                                                          const std::string& user = "ann") {
        auto connection =
            std::make_shared<server::SocketInformation>(asio::ip::tcp::socket(io), owner);
        connection->guid = guid;
        connection->computer_name = computer;
        connection->client_version = "2.9";
        connection->user_name = user;
        connection->os_version = "6,1,Debian";
        return connection;
    }

    Values StoredValues(const std::string& guid) {
        Values values;
        if (auto key = store->OpenKey(Path(kClientsKey, guid))) {
            for (const auto& value : key->Values()) {
                values.emplace_back(value.name, value.data);
            }
        }
        return values;
    }

    NoOwner owner;
};

TEST_F(ClientRecords, FirstContactWritesTheFiveValuesThenOnlyTheStampChanges) {
    const auto before = server::FormatContactStamp(std::chrono::system_clock::now());
    auto connection = Connection(kGuid);
    directory->UpdateClientRecord(*connection);
    directory->CommitClientRecords();
    const auto after = server::FormatContactStamp(std::chrono::system_clock::now());

    auto values = StoredValues(kGuid);
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(values[0], (std::pair<std::string, std::string>{"GUID", kGuid}));
    EXPECT_EQ(values[1], (std::pair<std::string, std::string>{"ComputerName", "PC1"}));
    EXPECT_EQ(values[2], (std::pair<std::string, std::string>{"ClientVersion", "2.9"}));
    EXPECT_EQ(values[3], (std::pair<std::string, std::string>{"LastUsername", "ann"}));
    EXPECT_EQ(values[4].first, "LastContact");
    EXPECT_EQ(values[4].second.size(), 14u);
    EXPECT_LE(before, values[4].second);
    EXPECT_GE(after, values[4].second);

    // A later block that replaced the user name: that value and the stamp change.
    connection->user_name = "bob";
    directory->UpdateClientRecord(*connection);
    directory->CommitClientRecords();
    values = StoredValues(kGuid);
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(values[1].second, "PC1");
    EXPECT_EQ(values[3].second, "bob");
}

TEST_F(ClientRecords, ContactStampIsUtcYearToSecond) {
    using namespace std::chrono;
    const sys_seconds moment =
        sys_days{year{2024} / January / 31} + hours{23} + minutes{59} + seconds{58};
    EXPECT_EQ(server::FormatContactStamp(moment), "20240131235958");
}

TEST_F(ClientRecords, WhatWritesNothing) {
    Put(kClientsKey, "ABCDEF", {{"ComputerName", "stored"}});
    const std::string cases[] = {
        "",             // a manager or sender that never registered
        "abcdef",       // differs from a stored key only in letter case
        "evil\\child",  // would name a path, not a key
    };
    for (const auto& guid : cases) {
        directory->UpdateClientRecord(*Connection(guid, "intruder"));
    }
    directory->CommitClientRecords();
    EXPECT_EQ(Names(kClientsKey), (std::vector<std::string>{"ABCDEF"}));
    EXPECT_EQ(StoredValues("ABCDEF"), (Values{{"ComputerName", "stored"}}));
}

TEST_F(ClientRecords, BatchedRecordsAreStoredInOrderWithTheLatestValues) {
    directory = std::make_unique<server::Directory>(io, *store, notifier, trace,
                                                    server::DirectoryOptions{.record_batch = 64});
    std::vector<std::string> guids;
    for (int i = 0; i < 1000; ++i) {
        char guid[33];
        std::snprintf(guid, sizeof guid, "%032x", i);
        guids.push_back(guid);
        directory->UpdateClientRecord(*Connection(guid, "PC" + std::to_string(i)));
    }
    // The same client again before its record was stored: the later values count.
    directory->UpdateClientRecord(*Connection(guids[10], "renamed"));

    EXPECT_TRUE(directory->CommitClientRecords());
    EXPECT_EQ(directory->PendingClientRecords(), 0u);
    EXPECT_EQ(Names(kClientsKey), guids);
    EXPECT_EQ(Read(kClientsKey, guids[10], "ComputerName"), "renamed");
    EXPECT_EQ(Read(kClientsKey, guids[999], "ComputerName"), "PC999");
}

TEST_F(ClientRecords, ReadsAndDeletesSeeRecordsStillWaiting) {
    directory->UpdateClientRecord(*Connection(kGuid));
    Messages stream = StreamAll();
    ASSERT_FALSE(stream.empty());
    EXPECT_EQ(stream.back().rfind("<VORNA><DATA><CLIENT>" + kGuid + ":PC1:2.9:", 0), 0u);

    // Deleted while a newer record waits: the delete wins, nothing comes back later.
    directory->UpdateClientRecord(*Connection(kGuid));
    Command("<VORNA><DATA><DELETE><GUID>" + kGuid + "</GUID></DELETE></DATA></VORNA>");
    io.run();
    EXPECT_TRUE(Names(kClientsKey).empty());

    // Records still waiting when the directory goes are stored.
    directory->UpdateClientRecord(*Connection(kGuid));
    directory.reset();
    EXPECT_EQ(Names(kClientsKey), (std::vector<std::string>{kGuid}));
}

TEST_F(ClientRecords, MissingClientsKeyRaisesTheNotice) {
    ASSERT_TRUE(platform::DeleteKeyTree(*store->OpenKey(platform::kServerKey), "Clients"));
    directory->UpdateClientRecord(*Connection(kGuid));
    directory->CommitClientRecords();
    EXPECT_EQ(notifier.Count(), 1u);
    EXPECT_FALSE(store->OpenKey(kClientsKey).has_value());
}

}  // namespace
}  // namespace vorna::test

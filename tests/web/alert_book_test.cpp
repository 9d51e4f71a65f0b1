// The book of sent alerts stays bounded: a clear ends every alert, only the newest keep
// who received them, and the oldest go (with their CAP identity) past the capacity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/message_forms.hpp"
#include "server/core/connection_table.hpp"
#include "server/web/alert_book.hpp"

namespace vorna::server::web {
namespace {

std::string Id(std::size_t n) {
    return "20261213040000-" + std::to_string(10000 + n);
}

TEST(AlertBook, ClearEndsEverythingAndMemoryStaysBounded) {
    ConnectionTable table;
    AlertBook book(table);
    const std::vector<std::uint64_t> recipients(100, 7);  // one connection, many times
    std::vector<std::uint64_t> many;
    for (std::uint64_t i = 0; i < 500; ++i) {
        many.push_back(i);
    }
    protocol::AlertRequest request;
    request.message = "x";
    request.timer = "-1";
    const std::string block = *protocol::BuildBroadcastRequest(request);
    for (std::size_t n = 0; n < AlertBook::kCapacity + 10; ++n) {
        book.NoteSent(Id(n), block, many);
        AlertOrder order;
        order.message = "x";
        book.Describe(Id(n), order, "token:t", "cap," + std::to_string(n));
    }
    EXPECT_FALSE(book.Find(Id(0)));  // past the capacity
    EXPECT_FALSE(book.FindByCapKey("cap,0"));
    EXPECT_EQ(book.FindByCapKey("cap,20"), Id(20));
    const BookEntry* newest = book.Find(Id(AlertBook::kCapacity + 9));
    ASSERT_TRUE(newest);
    EXPECT_TRUE(newest->detailed);
    EXPECT_EQ(newest->recipients.size(), 500u);
    const BookEntry* older = book.Find(Id(AlertBook::kCapacity + 9 - AlertBook::kDetailed));
    ASSERT_TRUE(older);
    EXPECT_FALSE(older->detailed);
    EXPECT_TRUE(older->recipients.empty());
    EXPECT_EQ(older->recipient_count, 500u);

    // A recipient listed twice is one recipient.
    book.NoteSent("20261213050000-0001", block, recipients);
    EXPECT_EQ(book.Find("20261213050000-0001")->recipient_count, 1u);

    EXPECT_EQ(book.Active().size(), AlertBook::kCapacity);
    book.NoteSent("20261213050000-0002", protocol::BuildClearRequest(), many);
    EXPECT_TRUE(book.Active().empty());
    EXPECT_FALSE(book.Find("20261213050000-0002"));  // a clear is no alert of its own
}

}  // namespace
}  // namespace vorna::server::web

// The console user's name and domain as a registration reports them.
#include "platform/console_session.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vorna::platform {
namespace {

TEST(ConsoleSessionTest, AccountNamesSplitIntoUserAndDomain) {
    struct Case {
        const char* account;
        const char* user;
        const char* domain;
    };
    // A backslash puts the domain before the user, an at-sign puts it after, and a bare or empty
    // name takes the domain from the second argument.
    const std::vector<Case> cases = {
        {"alice", "alice", "workstation7"},
        {"CORP\\alice", "alice", "CORP"},
        {"alice@corp.example", "alice", "corp.example"},
        {"", "", "workstation7"},
    };
    for (const auto& c : cases) {
        // The second argument is the domain used when the account name carries none.
        const SessionUser user = SplitAccountName(c.account, "workstation7");
        EXPECT_EQ(user.user_name, c.user) << c.account;
        EXPECT_EQ(user.domain_name, c.domain) << c.account;
    }
}

}  // namespace
}  // namespace vorna::platform

#include "common/protocol_tags.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace vorna::protocol {
namespace {

// Peers send and read these with fixed byte counts, so the text and its length both matter.
TEST(ProtocolTags, FixedMessagesHaveTheirExactBytes) {
    struct Case {
        std::string_view actual;
        std::string_view expected;
        std::size_t size;
    };
    const Case cases[] = {
        {kGreeting, "yiky yhgnpk", 11},
        {kWelcome, "Welcome!", 8},
        {kClientIdentityLine, "<VORNA>VORNA Client:Version 2.4.6</VORNA>", 41},
        {kInitiatorIdentityLine, "<VORNA>VORNA Initiator:Version 2.6</VORNA>", 42},
        {kAuthApproved, "<VORNA><AUTH>APPROVED</AUTH></VORNA>", 36},
        {kAuthDeclined, "<VORNA><AUTH>DECLINED</AUTH></VORNA>", 36},
        {kDomainAuthenticationNotice, "EnableDomainAuthentication", 26},
        {kTickle, "\x20", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
        EXPECT_EQ(c.actual.size(), c.size) << c.expected;
    }
}

// The containers are tags of their own: a search for the envelope must not find them.
TEST(ProtocolTags, ContainersDoNotHoldTheEnvelopeTags) {
    for (const auto tag :
         {kBroadcastOpen, kBroadcastClose, kBalloonOpen, kBalloonClose, kTestOpen, kTestClose}) {
        EXPECT_EQ(tag.find(kEnvelopeOpen), std::string_view::npos) << tag;
        EXPECT_EQ(tag.find(kEnvelopeClose), std::string_view::npos) << tag;
    }
}

TEST(ProtocolTags, InitiatorLineCarriesTheInitiatorMarkerAndClientLineDoesNot) {
    EXPECT_NE(kInitiatorIdentityLine.find(kInitiatorMarker), std::string_view::npos);
    EXPECT_EQ(kClientIdentityLine.find(kInitiatorMarker), std::string_view::npos);
}

}  // namespace
}  // namespace vorna::protocol

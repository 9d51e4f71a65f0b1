#include "common/protocol_tags.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace vorna::protocol {
namespace {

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

/*
 * Checks SubnetMatch against a table of network, netmask and address triples, then checks what it
 * writes to a trace at level 1. A match means the address ANDed with the netmask equals the
 * network, as the worked cases below show octet by octet.
 */
#include <gtest/gtest.h>

#include "server/core/trace.hpp"
#include "server/delivery/subnet_match.hpp"

#include <sstream>

namespace vorna::test::delivery {
namespace {

TEST(DeliverySubnetMatch, AddressAgainstNetworkAndMask) {
    std::ostringstream out;
    // Level 0 keeps the table run from tracing; the stream is never read here.
    const server::Trace trace(0, out);
    struct Case {
        const char* network;
        const char* netmask;
        const char* address;
        bool match;
    };
    for (const Case& c : {
             Case{"10.1.0.0", "255.255.0.0", "10.1.200.7", true},
             Case{"10.1.0.0", "255.255.0.0", "10.2.0.1", false},
             Case{"10.1.0.0", "255.255.0.0", "10.1.0.0", true},
             Case{"192.168.4.0", "255.255.254.0", "192.168.5.200", true},
             Case{"192.168.4.0", "255.255.254.0", "192.168.6.1", false},
             // Everything is inside 0.0.0.0/0.0.0.0; only itself inside a host mask.
             Case{"0.0.0.0", "0.0.0.0", "172.16.9.9", true},
             Case{"10.1.2.3", "255.255.255.255", "10.1.2.3", true},
             Case{"10.1.2.3", "255.255.255.255", "10.1.2.4", false},
             // Missing parts read as 0; text past 15 characters is not looked at.
             Case{"10.1", "255.255.0.0", "10.1.7.7", true},
             Case{"10.1.0.0", "255.255.0.0", "10.1.0.0.junk-after-it", true},
             Case{"10.1.0.0", "255.255.0.0", "", false},
             Case{"", "", "", true},
             // IPv6 peers are in no subnet zone (read as dotted text they were 0.0.0.0).
             Case{"0.0.0.0", "255.0.0.0", "::1", false},
             Case{"0.0.0.0", "0.0.0.0", "2001:db8::7", false},
         }) {
        // The streamed text names the failing case, because one test runs every row.
        EXPECT_EQ(server::SubnetMatch(c.network, c.netmask, c.address, trace), c.match)
            << c.network << "/" << c.netmask << " " << c.address;
    }
}

TEST(DeliverySubnetMatch, TracesTheComparison) {
    std::ostringstream out;
    const server::Trace trace(1, out);
    server::SubnetMatch("10.1.0.0", "255.255.0.0", "10.1.200.7", trace);
    EXPECT_NE(out.str().find("IP: 10.1.200.7\n"), std::string::npos);
    EXPECT_NE(out.str().find("Network: 0a010000\n"), std::string::npos);
    // The third address octet is 200, written c8, and the mask's third octet is 0, so their AND is
    // 0.
    EXPECT_NE(out.str().find("c8 & 0 = 0\n"), std::string::npos);
}

}  // namespace
}  // namespace vorna::test::delivery

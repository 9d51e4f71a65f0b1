/*
 * Compares an IPv4 address with a network under a netmask, part by part. Each dotted text becomes
 * four integers, the address's and the network's parts are each ANDed with the mask's, and every
 * part must agree. Each input and each intermediate result goes to the trace.
 */
#include "server/delivery/subnet_match.hpp"

#include "common/leading_int.hpp"

#include <array>
#include <cstdio>

namespace vorna::server {
namespace {

using Quad = std::array<int, 4>;

// Longest dotted text "255.255.255.255"; anything after it is not looked at.
constexpr std::size_t kDottedWidth = 15;

// Parts after the text runs out of dots stay 0, so text with only two dots fills just the first
// three parts.
Quad ParseDotted(std::string_view text) {
    text = text.substr(0, kDottedWidth);
    Quad parts{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::size_t dot = text.find('.');
        parts[i] = LeadingInt(text.substr(0, dot));
        if (dot == std::string_view::npos) {
            break;
        }
        text.remove_prefix(dot + 1);
    }
    return parts;
}

std::string Hex(const Quad& q) {
    char text[48];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", static_cast<unsigned>(q[0]),
                  static_cast<unsigned>(q[1]), static_cast<unsigned>(q[2]),
                  static_cast<unsigned>(q[3]));
    return text;
}

}  // namespace

bool SubnetMatch(std::string_view network, std::string_view netmask, std::string_view address,
                 const Trace& trace) {
    // Subnet zones are IPv4; an IPv6 peer read as dotted text would be 0.0.0.0.
    if (address.find(':') != std::string_view::npos) {
        return false;
    }
    const Quad net = ParseDotted(network);
    const Quad mask = ParseDotted(netmask);
    const Quad ip = ParseDotted(address);
    trace(kTraceBasic, "IP: ", ip[0], '.', ip[1], '.', ip[2], '.', ip[3], "\n");
    trace(kTraceBasic, "Network: ", Hex(net), "\n");
    trace(kTraceBasic, "Netmask: ", Hex(mask), "\n");
    // No early exit, so every part is traced even after a mismatch.
    bool match = true;
    for (std::size_t i = 0; i < ip.size(); ++i) {
        const int ip_part = ip[i] & mask[i];
        const int net_part = net[i] & mask[i];
        trace(kTraceBasic, std::hex, ip[i], " & ", mask[i], " = ", ip_part, "\n", net[i], " & ",
              mask[i], " = ", net_part, std::dec, "\n");
        match = match && ip_part == net_part;
    }
    return match;
}

}  // namespace vorna::server

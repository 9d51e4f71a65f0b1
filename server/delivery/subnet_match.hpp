// Whether an address lies in a subnet zone's network.
#pragma once

#include "server/core/trace.hpp"

#include <string_view>

namespace vorna::server {

// All three in dotted decimal. Each text is read from its first 15 characters, split at
// "." into at most four decimal parts (missing parts are 0); true when (address AND
// netmask) equals (network AND netmask) in every part. A netmask of 0.0.0.0 matches
// every address; 255.255.255.255 only the network address itself.
bool SubnetMatch(std::string_view network, std::string_view netmask, std::string_view address,
                 const Trace& trace);

}  // namespace vorna::server

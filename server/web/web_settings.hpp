// The web endpoint's settings, in the server's settings key: "WebEnabled" (flag, off
// when missing: nothing listens that an admin did not ask for), "WebPort" (15203) and
// "WebRateLimit" (requests per second from one address, 20; 0 turns the limit off).
#pragma once

#include "platform/registry.hpp"

#include <cstdint>

namespace vorna::server::web {

inline constexpr std::uint16_t kDefaultWebPort = 15203;

struct WebSettings {
    bool enabled = false;
    std::uint16_t port = kDefaultWebPort;
    bool port_valid = true;
    int rate_limit = 20;
};

WebSettings ReadWebSettings(platform::RegistryStore& store);

}  // namespace vorna::server::web

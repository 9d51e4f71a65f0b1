/*
 * Reads the web settings from the server key; a key that cannot be opened, or a value that is
 * missing or empty, leaves that field at its default.
 */
#include "server/web/web_settings.hpp"

#include "common/leading_int.hpp"

#include <algorithm>
#include <string>

namespace vorna::server::web {

WebSettings ReadWebSettings(platform::RegistryStore& store) {
    WebSettings settings;
    auto key = store.OpenKey(platform::kServerKey, platform::RegistryAccess::Read);
    if (!key) {
        return settings;
    }
    if (auto enabled = key->Read("WebEnabled"); enabled && !enabled->empty()) {
        settings.enabled = LeadingInt(*enabled) != 0;
    }
    if (auto port = key->Read("WebPort"); port && !port->empty()) {
        // Only plain digits, at most five, are parsed: "70000" passes that but fails the range,
        // and "80a" fails it, so both leave port_valid false and port 0.
        const bool digits =
            port->find_first_not_of("0123456789") == std::string::npos && port->size() <= 5;
        const int value = digits ? LeadingInt(*port) : -1;
        settings.port_valid = value >= 0 && value <= 65535;
        settings.port = settings.port_valid ? static_cast<std::uint16_t>(value) : 0;
    }
    if (auto rate = key->Read("WebRateLimit"); rate && !rate->empty()) {
        settings.rate_limit = std::max(0, LeadingInt(*rate));
    }
    return settings;
}

}  // namespace vorna::server::web

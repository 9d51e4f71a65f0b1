// Names and versions of the product that several programs print or store.
#pragma once

#include <string_view>

namespace vorna {

inline constexpr std::string_view kMakerName = "Tarvel Software";
inline constexpr std::string_view kProductName = "Tarvel Emergency Alert Messaging System";
// The agent's version text sent in registrations.
inline constexpr std::string_view kClientVersion = "2.9";

// Service names; also the event-log sources.
inline constexpr std::string_view kServerServiceName =
    "Tarvel Emergency Alert Messaging System [VORNA] Server";
inline constexpr std::string_view kClientServiceName = "VORNA";

// systemd unit names standing in for the service names above.
inline constexpr std::string_view kServerUnitName = "vornaserver.service";
inline constexpr std::string_view kClientUnitName = "vorna.service";

}  // namespace vorna

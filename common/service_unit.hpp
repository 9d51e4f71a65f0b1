// What a program installs as its service: the systemd unit's name and text.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorna {

// The middle paragraph of every service description.
inline constexpr std::string_view kServiceDescriptionLine =
    "Emergency alert messages on every screen of an organisation's network, within "
    "seconds.  Intended to deliver critical information to users in a crisis situation.";

// One line of a unit's [Service] section with the reason it is there, written as a
// comment above it so an administrator sees what each restriction leaves open.
struct UnitSetting {
    std::string line;  // "ProtectHome=yes"
    std::string why;   // may be empty
};

struct ServiceProgram {
    std::string unit_name;      // "vornaserver.service"
    std::string service_name;   // the display name; also the event source
    std::string documentation;  // "man:vornaserver(8)"
    // What systemctl shows for the unit ("VORNA emergency alert server").
    std::string description;
    // How long the service may go without a watchdog ping before it is restarted.
    std::optional<unsigned> watchdog_seconds;
    // Units started before this one besides the network ("systemd-logind.service").
    std::vector<std::string> after;
    // Open-file limit of the service, when it needs more than the default.
    std::optional<unsigned> limit_nofile;
    // The sandbox: what the service may still do, each with its reason.
    std::vector<UnitSetting> sandbox;
    // Run before anything else by the install routine (the client's identity creation).
    std::function<void()> before_install;
};

// The server holds up to 65,535 connections, each one descriptor, plus its own files.
inline constexpr unsigned kServerOpenFileLimit = 70000;

ServiceProgram ServerServiceProgram();
ServiceProgram ClientServiceProgram(std::function<void()> before_install = {});

// The unit file: the three-paragraph description as comment lines at the top (a unit's
// Description= holds one line, so it names the service), its manual page, then a root
// service of type notify started at boot, restarted whenever it ends, inside its
// sandbox. nullopt when the program path is not absolute or holds control characters
// (it could not be written into the file safely).
std::optional<std::string> ServiceUnitText(const ServiceProgram& program,
                                           const std::filesystem::path& executable);

}  // namespace vorna

/*
 * Holds the logon dialog's widget-free decisions: whether the one-time connection fields are
 * offered, and how their typed text becomes a target.
 */
#include "manager/logon_logic.hpp"

#include "common/leading_int.hpp"

namespace vorna::manager {

bool ShowConnectionFields(bool ctrl_held, std::string_view configured_server) {
    return ctrl_held || configured_server.empty();
}

LogonTarget ReadOneTimeTarget(std::string_view server_text, std::string_view port_text) {
    return {std::string(server_text.substr(0, kOneTimeServerWidth)),
            LeadingInt(port_text.substr(0, kOneTimePortWidth))};
}

}  // namespace vorna::manager

/*
 * Builds the attempting and ready status lines from a server name and port; only the attempting
 * line carries its own CR LF.
 */
#include "client/connection/connection_status.hpp"

namespace vorna::client {

std::string AttemptingStatus(std::string_view server_name, int port) {
    return std::string(kStatusAttempting) + " " + std::string(server_name) + ":" +
           std::to_string(port) + "\r\n";
}

std::string ReadyStatus(std::string_view server_name, int port) {
    return std::string(server_name) + ":" + std::to_string(port) + "  Ready.";
}

}  // namespace vorna::client

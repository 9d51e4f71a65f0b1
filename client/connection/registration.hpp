// The registration message: which computer sits behind the connection, who is logged on
// at its console and which system it runs.
#pragma once

#include <string>

#include "client/connection/client_settings.hpp"
#include "common/version_description.hpp"
#include "protocol/message_forms.hpp"

namespace vorna::client {

// The fields as they are now: the process's SID, the console session's user and domain
// (empty when nobody is logged on), the host name and the OSVersion triple.
protocol::Registration CollectRegistration(const ClientSettings& settings,
                                           const VersionDescription& version);

// The whole message, ending in CR LF.
std::string BuildRegistrationMessage(const ClientSettings& settings,
                                     const VersionDescription& version);

}  // namespace vorna::client

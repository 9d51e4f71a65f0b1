// What "-install" records for TLS before the service starts: the server's key
// ("-fingerprint F"), a CA file ("-cafile PATH"), a one-time enrolment token
// ("-enrol TOKEN"), and the agent's own key.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/registry.hpp"

namespace vorna::client {

// The Client key value the enrolment token waits in until the server has bound the
// agent's key (the store's folder is closed to other users).
inline constexpr std::string_view kEnrolTokenValueName = "EnrolToken";

// False, with the reason on `err`, when a value is unusable (nothing is written then).
// `new_identity`: the installation makes a new GUID, so the agent gets a new key too.
bool StoreInstallTrust(const std::vector<std::string>& args, platform::RegistryStore& store,
                       bool new_identity, std::ostream& out, std::ostream& err);

}  // namespace vorna::client

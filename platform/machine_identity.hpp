// Who and where this process runs: the machine's host name and the account's user id.
#pragma once

#include <cstdint>
#include <string>

namespace vorna::platform {

// The host name (the stand-in for the computer's NetBIOS name); empty when unknown.
std::string HostName();

// The effective user id of this process.
std::uint32_t ProcessUserId();

}  // namespace vorna::platform

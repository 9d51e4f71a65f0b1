/*
 * Returns the host name, which is empty if gethostname fails, and the effective user id as an
 * unsigned 32-bit number.
 */
#include "platform/machine_identity.hpp"

#include <unistd.h>

#include <climits>

namespace vorna::platform {

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

std::uint32_t ProcessUserId() {
    return static_cast<std::uint32_t>(geteuid());
}

}  // namespace vorna::platform

/*
 * Gathers the registration fields from the settings, the running process, the host and the console
 * session, and hands them to the protocol builder.
 */
#include "client/connection/registration.hpp"

#include "client/connection/sid_text.hpp"
#include "platform/console_session.hpp"
#include "platform/machine_identity.hpp"

namespace vorna::client {

protocol::Registration CollectRegistration(const ClientSettings& settings,
                                           const VersionDescription& version) {
    protocol::Registration registration;
    registration.guid = settings.guid;
    GetProcessSidText(registration.sid);
    registration.computer_name = platform::HostName();
    if (auto user = platform::ConsoleSessionUser()) {
        registration.domain_name = user->domain_name;
        registration.user_name = user->user_name;
    }
    const OsVersion os = version.OSVersion();
    // The version numbers are narrowed to int for the message fields.
    registration.os_major = static_cast<int>(os.major);
    registration.os_minor = static_cast<int>(os.minor);
    registration.os_detail = os.name;
    // The enrolment token is copied as it stands; an empty one stays empty.
    registration.enrol_token = settings.enrol_token;
    return registration;
}

std::string BuildRegistrationMessage(const ClientSettings& settings,
                                     const VersionDescription& version) {
    // Collects afresh on each call, so each message reflects the console user and host name at
    // that moment.
    return protocol::BuildRegistration(CollectRegistration(settings, version));
}

}  // namespace vorna::client

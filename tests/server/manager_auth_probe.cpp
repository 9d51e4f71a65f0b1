// Runs one authentication decision in a process of its own, so the test can start it
// under pam_wrapper and nss_wrapper (both work by LD_PRELOAD).
//
//   manager_auth_probe <SenderUsername> <SenderPassword> <DomainName>
//                      <DomainSecurityGroup> <EnableDomainAuthentication 0|1>
//                      <user> <password>
//
// Prints one line per record ("event" and the five strings, then "record", whether it
// approves and the peer address 192.0.2.1 the request is said to come from), per trace
// ("trace" and the text) and the decision ("approved 1" or "approved 0"), fields
// separated by tabs.
#include "server/core/manager_authenticator.hpp"

#include <iostream>
#include <string>
#include <vector>

// The address every request comes from, as the records give it.
constexpr std::string_view kPeer = "192.0.2.1";

int main(int argc, char** argv) {
    if (argc != 8) {
        std::cerr << "usage: manager_auth_probe <sender user> <sender password> <domain> "
                     "<group> <enable 0|1> <user> <password>\n";
        return 2;
    }
    vorna::ServerSettings settings;
    settings.sender_username = argv[1];
    settings.sender_password = argv[2];
    settings.domain_name = argv[3];
    settings.domain_security_group = argv[4];
    settings.enable_domain_authentication = std::string(argv[5]) != "0" ? 1 : 0;

    vorna::server::ManagerAuthenticator authenticator(
        settings,
        [](const vorna::server::AuthenticationRecord& record) {
            std::cout << "event";
            for (const std::string& s : record.strings) {
                std::cout << '\t' << s;
            }
            std::cout << "\nrecord\t" << (record.approved ? 1 : 0) << '\t' << record.peer << '\n';
        },
        [](const std::string& line) { std::cout << "trace\t" << line << '\n'; });
    bool approved = authenticator.AuthenticateManager(argv[6], argv[7], kPeer);
    std::cout << "approved\t" << (approved ? 1 : 0) << '\n';
    return 0;
}

// An agent as a server under test sees one, for tests about something else: connected,
// greeted and registered.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "common/message_forms.hpp"
#include "common/protocol_tags.hpp"
#include "tests/support/test_peer.hpp"

namespace vorna::test {

// Greeting, its answer, the identity line and the registration; the server may not
// have stored the registration yet when this returns.
inline std::unique_ptr<TestPeer> RegisteredAgent(std::uint16_t port, const std::string& guid,
                                                 const std::string& computer_name) {
    auto agent = std::make_unique<TestPeer>(port);
    agent->Send(protocol::kGreeting);
    agent->Receive(std::chrono::milliseconds(2000), protocol::kWelcome);
    agent->Send(protocol::kClientIdentityLine);
    protocol::Registration registration;
    registration.guid = guid;
    registration.computer_name = computer_name;
    agent->Send(protocol::BuildRegistration(registration));
    return agent;
}

}  // namespace vorna::test

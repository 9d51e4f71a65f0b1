// The user sessions a test chooses, in place of logind's.
#pragma once

#include <vector>

#include "platform/sessions.hpp"

namespace vorna::test {

class FakeSessions : public platform::SessionProvider {
  public:
    std::vector<platform::UserSession> ActiveSessions() override { return sessions; }
    std::vector<platform::UserSession> sessions;
};

}  // namespace vorna::test

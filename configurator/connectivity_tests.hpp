// The four connectivity tests, run with the server's own delivery and authentication
// code on the configurator's settings copy, so a test passes exactly when the server
// would succeed. Each returns the notices to show. Blocking: run them on a worker.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "common/server_settings.hpp"
#include "platform/notice.hpp"

namespace vorna::configurator {

inline constexpr std::string_view kDomainTestCaption = "VORNA Domain Group Test";
// Longest text the test dialogs take.
inline constexpr int kTestInputLength = 254;

// One test message to `recipient` through the saved mail server.
std::vector<platform::Notice> RunSmtpTest(const ServerSettings& settings,
                                          const std::string& recipient,
                                          std::chrono::milliseconds step_limit);

// The address query against the saved data source; nothing is mailed.
std::vector<platform::Notice> RunDatabaseTest(const ServerSettings& settings);

// The test line written to the saved folder, as the saved account when one is required.
std::vector<platform::Notice> RunTextFileTest(const ServerSettings& settings);

// Whether `user` of the saved domain is in the saved security group; an unknown user
// and a failed lookup get their own answers.
platform::Notice RunDomainGroupTest(const ServerSettings& settings, const std::string& user);

}  // namespace vorna::configurator

// The e-mail broadcast of an alert: every address of the configured database table gets
// the alert text in a message of its own. Runs on a worker; the configurator runs it in
// test mode to check the database settings (nothing is mailed then).
#pragma once

#include "common/server_settings.hpp"
#include "platform/notice.hpp"
#include "server/core/trace.hpp"
#include "server/delivery/delivery_mode.hpp"

#include <chrono>
#include <stop_token>
#include <string>

namespace vorna::server {

struct EmailRunResult {
    bool connected = false;  // the data source accepted the connection
    bool queried = false;    // the address query ran
    int rows = 0;            // rows the query returned
    int sent = 0;            // messages the mail server accepted
};

// Connects to "DSN", runs the address query and, in broadcast mode, sends `alert_body`
// to each address (one SMTP connection each, one after another). A failed connection or
// query raises its notice and ends the run; in test mode the number of rows is shown.
// Blocking: runs on a worker, never on the event loop. A stop request (the server is
// stopping) ends the dialogue under way and mails no further address.
EmailRunResult EmailBroadcastThread(
    DeliveryMode mode, const std::string& alert_body, const vorna::DatabaseSettings& database,
    const vorna::SmtpSettings& smtp, platform::Notifier& notifier, const Trace& trace,
    std::chrono::milliseconds mail_step_limit = std::chrono::seconds(60),
    std::stop_token stop = {});

}  // namespace vorna::server

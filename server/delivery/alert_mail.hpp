// One alert e-mail to one address: a complete SMTP dialogue on its own connection.
#pragma once

#include "common/server_settings.hpp"
#include "platform/notice.hpp"
#include "server/core/trace.hpp"
#include "server/delivery/delivery_mode.hpp"

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

namespace vorna::server {

// The body of a test message.
inline constexpr std::string_view kTestMailBody =
    "VORNA Test Message.  In case of actual emergency, you will receive instructions via this "
    "medium.###";

enum class MailResult {
    Sent,           // the server accepted the message
    BadAddress,     // the recipient holds characters that would break the dialogue
    ConnectFailed,  // no address, no connection
    Refused,        // the server answered a step with 4xx or 5xx
    Broken,         // the server closed, went silent or answered nonsense
};

// The alert text as DATA content: every line end CR LF, and every line that starts with
// "." given one more (the receiver removes it), so a line holding only "." does not end
// the message early.
std::string PrepareMailBody(std::string_view text);

// The mail server is "Server Address": a host name or dotted address, optionally with
// ":port" (port 25 when none is given).
// Greeting, HELO, MAIL FROM, RCPT TO, DATA, the header lines (Priority, Importance,
// From, To "Undisclosed Recipients", Subject), the body and ".", then QUIT. Every reply
// is read and the dialogue stops at the first 4xx or 5xx. In test mode the body is
// kTestMailBody and the outcome is shown as a notice (success and failure). Blocking;
// every step waits at most `step_limit`, and a stop request ends the dialogue (Broken).
MailResult SendAlertMail(DeliveryMode mode, std::string_view address,
                         const vorna::SmtpSettings& smtp, std::string_view body,
                         platform::Notifier& notifier, const Trace& trace,
                         std::chrono::milliseconds step_limit = std::chrono::seconds(60),
                         std::stop_token stop = {});

}  // namespace vorna::server

// Reading the API's JSON bodies: an alert to send, a logon, an Alertmanager webhook.
// Every byte is untrusted: any fault gives a reason, never an exception.
#pragma once

#include "server/web/alert_order.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vorna::server::web {

template <typename T>
struct ReadResult {
    std::optional<T> value;
    std::string error;  // why value is missing
};

// {"message": text, "kind": "broadcast"|"balloon"|"test", "level": name or 0..10,
//  "sound": name, "none" or -1..5, "timer": 1..86400 seconds, "dismiss": bool,
//  "zones": [names] (empty or missing: everybody), "exercise": bool, "title": text}
ReadResult<AlertOrder> ReadAlertOrderJson(std::string_view body);

struct LogonRequest {
    std::string user;
    std::string password;
};
ReadResult<LogonRequest> ReadLogonJson(std::string_view body);

// Alertmanager's webhook body: the alerts that fire become one alert. Rule: status
// "resolved" with no alert still firing clears; otherwise the text is, per firing alert,
// its annotation "summary" (else "description", else the label "alertname"), joined by
// "; "; labels "severity" critical/page -> Red, warning -> Orange, info -> Blue, else
// Yellow (the highest of the firing alerts wins); the label "vorna_zone" names zones.
struct WebhookOrder {
    bool clear = false;
    AlertOrder order;
};
ReadResult<WebhookOrder> ReadAlertmanagerJson(std::string_view body);

}  // namespace vorna::server::web

// What the three alert pages send: the form as the user filled it in, checked and turned
// into one request with the common builders. No widgets here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::manager {

enum class AlertPageKind { kBroadcast, kBalloon, kSilentTest };

// Row types of the zone list.
inline constexpr std::string_view kZoneRowType = "Zone";
inline constexpr std::string_view kSubnetRowType = "Subnet";

struct DestinationRow {
    std::string type;  // kZoneRowType or kSubnetRowType
    std::string name;
};

struct AlertForm {
    AlertPageKind kind = AlertPageKind::kBroadcast;
    std::string message;
    std::string balloon_title;
    std::string level_name = "Red";
    std::string sound_name = "Red Alert Sound";
    bool use_default_timer = true;
    std::string timer_text = "120";
    bool broadcast_all = true;
    std::vector<DestinationRow> selected;  // in list order
    bool not_to_self = false;
    bool email = false;
    bool allow_dismiss = true;
    bool exercise = false;  // a drill: screens, reports and the text file say EXERCISE
};

enum class Refusal {
    kNone,
    kNoDestination,  // neither broadcast, e-mail nor a zone
    kBadTimer,       // AutoDismiss 0, empty, not a number, or over three digits
    kUnsendable,     // a value holds a protocol tag, or the request is too long
};

struct ComposeResult {
    Refusal refusal = Refusal::kNone;
    std::string request;  // set when refusal is kNone
};

// Widths of what the pages take from their controls.
inline constexpr std::size_t kMessageTextWidth = 4095;
inline constexpr std::size_t kBalloonTitleWidth = 254;
inline constexpr std::size_t kTimerTextWidth = 3;
inline constexpr std::size_t kDestinationListWidth = 9999;

// The destination check shared by Send and Clear Alerts.
bool HasDestination(const AlertForm& form);
// The AutoDismiss value sent: "-1" for the client's default, the digits typed otherwise
// (at most three), empty on the silent-testing page; nullopt when it is not a positive
// number of at most three digits.
std::optional<std::string> TimerValue(const AlertForm& form);
// The ";"-separated zone and subnet lists of the selected rows (e-mail marker last).
std::string ZoneList(const AlertForm& form);
std::string SubnetList(const AlertForm& form);

ComposeResult ComposeAlert(const AlertForm& form);

}  // namespace vorna::manager

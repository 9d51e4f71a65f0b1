// An alert as the web side takes it (from JSON, CAP or a monitoring webhook) and its
// translation into the request the broadcast engine already takes from managers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::server::web {

enum class AlertKind { Broadcast, Balloon, Test };

struct AlertOrder {
    AlertKind kind = AlertKind::Broadcast;
    std::string message;
    int level = 5;                     // AlertLevel, 0 to 10
    int sound = 5;                     // AlertSound, -1 none
    std::optional<int> timer_seconds;  // nullopt: the client's own default
    bool client_may_dismiss = true;
    std::vector<std::string> zones;  // empty: everybody
    bool exercise = false;
    std::string balloon_title;
};

// Longest alert text the agents keep.
inline constexpr std::size_t kMaxMessageLength = 1023;
inline constexpr int kMaxTimerSeconds = 86400;
// Marks an exercise on every screen, since agents know no separate field for it.
inline constexpr std::string_view kExercisePrefix = "EXERCISE - ";

// Levels by the console's names: "Red" 5 ... "Test" 0, then the extra colours 6 to 10.
std::optional<int> LevelByName(std::string_view name);
std::string_view LevelName(int level);
// The sound the console picks with a level.
int DefaultSoundForLevel(int level);

// The wire request for the order; nullopt with the reason when a text would break it.
struct WireRequest {
    std::optional<std::string> block;
    std::string error;
};
WireRequest BuildWireRequest(const AlertOrder& order);

}  // namespace vorna::server::web

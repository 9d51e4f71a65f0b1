// Whom one alert was meant for and how far it got with each of them. Recipients are
// kept by index in one array, found by GUID through one hash table; a state change is a
// look-up and two stores.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorna::server {

enum class RecipientState : std::uint8_t {
    kNotConnected,  // meant for it, never sent: it was not connected
    kSent,          // sent, no answer yet
    kShown,         // the agent reported it on screen
    kFailed,        // the agent could not show it (the reason says why)
    kNoSession,     // nobody was logged on to show it to
    kCleared,       // a clear ended it there
};

// The report's word for a state.
std::string_view RecipientStateName(RecipientState state);
// Reached: the alert is or was on the screen.
bool IsReached(RecipientState state);

struct RecipientCounts {
    std::size_t recipients = 0;
    std::size_t not_connected = 0;
    std::size_t sent = 0;
    std::size_t shown = 0;
    std::size_t failed = 0;
    std::size_t no_session = 0;
    std::size_t cleared = 0;
};

class RecipientBook {
  public:
    using Clock = std::chrono::system_clock;

    struct Recipient {
        std::string guid;
        std::string computer_name;
        std::string user_name;
        std::string reason;  // of a failure
        Clock::time_point since;
        std::uint64_t serial = 0;  // the connection it was last sent on; 0: never sent
        RecipientState state = RecipientState::kNotConnected;
    };

    void Reserve(std::size_t count);
    // The recipient's index; an existing entry keeps its state (and its names, unless it
    // had none).
    std::uint32_t Add(std::string_view guid, std::string_view computer_name,
                      std::string_view user_name, Clock::time_point now);
    // A registration tells the names anew (the user at the console changes).
    void Rename(std::uint32_t index, std::string_view computer_name, std::string_view user_name);
    // Index of the GUID, or -1.
    std::int64_t Find(std::string_view guid) const;

    void Set(std::uint32_t index, RecipientState state, Clock::time_point now,
             std::string_view reason = {});
    void NoteSent(std::uint32_t index, std::uint64_t serial, Clock::time_point now);

    const Recipient& At(std::uint32_t index) const { return recipients_[index]; }
    std::size_t Size() const { return recipients_.size(); }
    RecipientCounts Counts() const;

    // The details of the delivery report: header, then one line per recipient, those
    // not reached first (in the order they were added), then the reached ones.
    std::string Details(bool exercise) const;

  private:
    // Looked up by string_view: no string is built per recipient to find it.
    struct GuidHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view guid) const {
            return std::hash<std::string_view>()(guid);
        }
    };

    std::vector<Recipient> recipients_;
    std::unordered_map<std::string, std::uint32_t, GuidHash, std::equal_to<>> index_;
};

}  // namespace vorna::server

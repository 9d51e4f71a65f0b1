// Whom one alert was meant for and how far it got with each of them. Every client the
// server knows has a small number in one ClientDirectory; an alert's book holds its
// recipients by that number in two arrays, so listing 18,000 recipients builds no string
// and a state change is two index look-ups and a store.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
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

// Every client the server knows, numbered from 0 in the order it first came up; never
// shrinks while the server runs.
class ClientDirectory {
  public:
    struct Client {
        std::string guid;
        std::string computer_name;
        std::string user_name;
    };

    // The client's number; nullopt for a GUID that would break a report line.
    std::optional<std::uint32_t> Intern(std::string_view guid);
    std::optional<std::uint32_t> Find(std::string_view guid) const;
    // Names as a peer gave them, cut where they would break a report line.
    void Name(std::uint32_t id, std::string_view computer_name, std::string_view user_name);
    // The same, only where the client has none yet.
    void NameIfUnnamed(std::uint32_t id, std::string_view computer_name,
                       std::string_view user_name);

    const Client& At(std::uint32_t id) const { return clients_[id]; }
    std::size_t Size() const { return clients_.size(); }

  private:
    // Looked up by string_view: no string is built to find a client.
    struct GuidHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view guid) const {
            return std::hash<std::string_view>()(guid);
        }
    };

    std::vector<Client> clients_;
    std::unordered_map<std::string, std::uint32_t, GuidHash, std::equal_to<>> ids_;
};

class RecipientBook {
  public:
    using Clock = std::chrono::system_clock;

    struct Recipient {
        std::uint32_t client = 0;  // its number in the ClientDirectory
        RecipientState state = RecipientState::kNotConnected;
        Clock::time_point since;
        std::uint64_t serial = 0;  // the connection it was last sent on; 0: never sent
        std::string reason;        // of a failure
    };

    void Reserve(std::size_t count);
    // The recipient's index; an existing entry keeps its state.
    std::uint32_t Add(std::uint32_t client, Clock::time_point now);
    // Index of the client's entry, or -1.
    std::int64_t Find(std::uint32_t client) const;

    void Set(std::uint32_t index, RecipientState state, Clock::time_point now,
             std::string_view reason = {});
    void NoteSent(std::uint32_t index, std::uint64_t serial, Clock::time_point now);

    const Recipient& At(std::uint32_t index) const { return recipients_[index]; }
    std::size_t Size() const { return recipients_.size(); }
    RecipientCounts Counts() const;

    // The details of the delivery report: header, then one line per recipient, those
    // not reached first (in the order they were added), then the reached ones.
    std::string Details(bool exercise, const ClientDirectory& clients) const;

  private:
    std::vector<Recipient> recipients_;
    std::vector<std::int32_t> index_of_client_;  // by client number; -1: no recipient
};

}  // namespace vorna::server

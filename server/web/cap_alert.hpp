// CAP 1.2 (OASIS Common Alerting Protocol) in and out: reading an alert message with
// the standard's required elements and values checked, the table that turns one into an
// alert of this system, and writing an alert of this system as CAP.
//
// Mapping (documented in the README):
//   status   Actual -> alert; Exercise -> alert with the exercise mark; Test -> silent
//            test alert; System, Draft -> accepted, nothing shown.
//   msgType  Alert, Update -> send (an Update ends the alerts it references); Cancel ->
//            clears the alerts its references name; Ack, Error -> accepted, nothing shown.
//   severity Extreme -> Red, Severe -> Orange, Moderate -> Yellow, Minor -> Green,
//            Unknown -> Blue; urgency Immediate raises the level one step (up to Red);
//            the sound is the level's, none for urgency Past.
//   expires  -> the timer (seconds from now).
//   areaDesc -> zones of that name.
#pragma once

#include "server/web/alert_order.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::server::web {

struct CapReference {
    std::string sender;
    std::string identifier;
    std::string sent;
};

struct CapInfo {
    std::string event;
    std::string urgency;
    std::string severity;
    std::string certainty;
    std::string headline;
    std::string description;
    std::string instruction;
    std::optional<std::chrono::system_clock::time_point> expires;
    std::vector<std::string> areas;  // areaDesc of each area
};

struct CapMessage {
    std::string identifier;
    std::string sender;
    std::string sent;  // as written: duplicates compare it exactly
    std::string status;
    std::string msg_type;
    std::string scope;
    std::vector<CapReference> references;
    std::vector<CapInfo> infos;
};

struct CapReadResult {
    std::optional<CapMessage> message;
    std::string error;
};

// Once per process, before any thread reads CAP.
void InitialiseXml();

CapReadResult ReadCap(std::string_view xml);

// A CAP date-time ("2026-12-13T04:05:06-00:00"); nullopt when it is not one.
std::optional<std::chrono::system_clock::time_point> ReadCapTime(std::string_view text);
std::string WriteCapTime(std::chrono::system_clock::time_point time);

enum class CapAction { Send, Clear, Ignore };
struct CapDecision {
    CapAction action = CapAction::Ignore;
    AlertOrder order;
    std::string note;  // why it is ignored, or what was left out
};
// `now` decides the timer from expires; an alert that has already expired is refused
// (nullopt with the reason in note).
std::optional<CapDecision> DecideCap(const CapMessage& message,
                                     std::chrono::system_clock::time_point now, std::string& error);

// One sent alert as CAP.
struct CapOut {
    std::string identifier;  // the MessageID
    std::string sender;
    std::chrono::system_clock::time_point sent;
    bool exercise = false;
    bool test = false;
    bool cleared = false;  // then msgType Cancel
    std::string message;
    int level = 5;
    std::optional<int> timer_seconds;
    std::vector<std::string> zones;
};
std::string WriteCap(const CapOut& alert);

}  // namespace vorna::server::web

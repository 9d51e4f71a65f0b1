// The launch guards of the display roles: a display process shows nothing unless the
// agent started it. The agent proves it with platform::LaunchProof.
#pragma once

#include <string>
#include <string_view>

#include "platform/launch_proof.hpp"

namespace vorna::display {

// The roles written into a launch proof.
inline constexpr std::string_view kConsoleLaunchRole = "console";
inline constexpr std::string_view kRemoteLaunchRole = "remote";

struct LaunchVerdict {
    bool admitted = false;
    std::string reason;  // for the trace
};

// Admits a start only with a proof for this role, made by this process's parent, and
// made either by root (the agent daemon) or by a parent that runs this same program
// (an agent run by the same user, where its executable can be read).
LaunchVerdict JudgeLaunch(const platform::LaunchFacts& facts, std::string_view role);

// Guard of "-displayalertnow" (console session launch); consumes the proof. When
// admitted, `text` is the alert the agent sent and `channel` leads back to the agent.
bool IsLaunchedByAgent(platform::LaunchChannel& channel, std::string& text);
// Guard of "-displayalertnowWTS": admits what the agent's remote-session launch
// starts; consumes the proof like IsLaunchedByAgent.
bool IsLaunchedByWinlogon(platform::LaunchChannel& channel, std::string& text);

}  // namespace vorna::display

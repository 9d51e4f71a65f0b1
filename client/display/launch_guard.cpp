/*
 * Decides whether a display process may show anything. JudgeLaunch checks the launch facts in a
 * fixed order, and the first failed check gives the reason. Guard reads those facts, logs the
 * verdict and, when the start is admitted, hands the agent's alert text to the caller. The two
 * role guards differ only in the role they demand.
 */
#include "client/display/launch_guard.hpp"

#include <iostream>

namespace vorna::display {

LaunchVerdict JudgeLaunch(const platform::LaunchFacts& facts, std::string_view role) {
    if (!facts.proof_present) {
        return {false, facts.note.empty() ? "no launch proof" : facts.note};
    }
    if (facts.role != role) {
        return {false, "launch proof is for role \"" + facts.role + "\""};
    }
    // A parent pid of 1 or below is refused, and so is a proof made by any process other than the
    // parent.
    if (facts.parent_pid <= 1 || facts.creator_pid != facts.parent_pid) {
        return {false, "launch proof was not made by the parent process"};
    }
    if (facts.creator_uid == 0) {
        return {true, "started by the agent"};
    }
    // Both executables must be known; if either is missing, the start is refused.
    if (facts.parent_exe && facts.own_exe && *facts.parent_exe == *facts.own_exe) {
        return {true, "started by this program"};
    }
    return {false, "parent is neither root nor this program"};
}

namespace {

bool Guard(std::string_view role, platform::LaunchChannel& channel, std::string& text) {
    auto facts = platform::ReadLaunchFacts(&channel);
    const auto verdict = JudgeLaunch(facts, role);
    std::cout << "Launch guard (" << role << "): " << verdict.reason << "\n";
    if (!verdict.admitted) {
        // Nothing goes back on a channel nobody proved to be the agent's.
        channel.Adopt(-1);
        return false;
    }
    text = std::move(facts.payload);
    return true;
}

}  // namespace

bool IsLaunchedByAgent(platform::LaunchChannel& channel, std::string& text) {
    return Guard(kConsoleLaunchRole, channel, text);
}

bool IsLaunchedByWinlogon(platform::LaunchChannel& channel, std::string& text) {
    return Guard(kRemoteLaunchRole, channel, text);
}

}  // namespace vorna::display

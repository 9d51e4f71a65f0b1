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
    if (facts.parent_pid <= 1 || facts.creator_pid != facts.parent_pid) {
        return {false, "launch proof was not made by the parent process"};
    }
    if (facts.creator_uid == 0) {
        return {true, "started by the agent"};
    }
    if (facts.parent_exe && facts.own_exe && *facts.parent_exe == *facts.own_exe) {
        return {true, "started by this program"};
    }
    return {false, "parent is neither root nor this program"};
}

namespace {

bool Guard(std::string_view role) {
    const auto verdict = JudgeLaunch(platform::ReadLaunchFacts(), role);
    std::cout << "Launch guard (" << role << "): " << verdict.reason << "\n";
    return verdict.admitted;
}

}  // namespace

bool IsLaunchedByAgent() {
    return Guard(kConsoleLaunchRole);
}

bool IsLaunchedByWinlogon() {
    return Guard(kRemoteLaunchRole);
}

}  // namespace vorna::display

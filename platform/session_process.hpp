// Starts a program inside a user session as this process's direct child: as the
// session's user (when this process is root), with the given environment, the
// arguments as separate words (no shell), and a launch proof for the given role.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vorna::platform {

struct SessionProcessSpec {
    std::filesystem::path program;
    std::vector<std::string> args;         // after the program name
    std::vector<std::string> environment;  // "NAME=value"; the account's own are added
    unsigned uid = 0;                      // the session's user
    std::string proof_role;                // written into the launch proof
    std::string payload;                   // handed over with the proof (any bytes)
};

struct SessionProcessStart {
    int pid = -1;       // > 0 once started
    std::string error;  // why not, for the trace and the event log
    int channel = -1;   // the agent's end of the launch channel; the caller closes it
};

// Root switches to the user (supplementary groups, group, user) before the program
// runs; any other process can only start programs for its own user and refuses others.
// The child gets HOME, USER, LOGNAME, SHELL and PATH of the account, a clean signal
// mask, standard input, output and error on /dev/null (never the caller's: under a
// service manager they are the service's log), and no other descriptor but the proof.
SessionProcessStart StartSessionProcess(const SessionProcessSpec& spec);

}  // namespace vorna::platform

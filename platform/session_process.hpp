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
};

struct SessionProcessStart {
    int pid = -1;       // > 0 once started
    std::string error;  // why not, for the trace and the event log
};

// Root switches to the user (supplementary groups, group, user) before the program
// runs; any other process can only start programs for its own user and refuses others.
// The child gets HOME, USER, LOGNAME, SHELL and PATH of the account, a clean signal
// mask, standard input from /dev/null, and no descriptor but the proof and its
// standard output and error.
SessionProcessStart StartSessionProcess(const SessionProcessSpec& spec);

}  // namespace vorna::platform

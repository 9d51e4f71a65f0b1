// Proof that a display process was started by the agent. The agent runs as root and
// starts the display process as the session's user, who cannot read the agent's
// executable link; so the agent hands its child one end of a fresh socket pair. The
// kernel records who made the pair, and only the agent's own parent process can have
// made a root-owned pair and passed it down. The display process reads the proof once
// and closes it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorna::platform {

// The variable naming the inherited descriptor: "VORNA_LAUNCH_FD=<number>".
inline constexpr const char* kLaunchProofVariable = "VORNA_LAUNCH_FD";

// Agent side, one per launch:
//   LaunchProof proof("console");             // before fork
//   env.push_back(proof.EnvironmentEntry());
//   child:  proof.KeepForChild(); exec...     // async-signal-safe
//   parent: proof.Close();                    // or let it go out of scope
class LaunchProof {
  public:
    // role: what the child may act as ("console" or "remote"). Throws
    // std::system_error when no socket pair can be made.
    explicit LaunchProof(std::string_view role);
    ~LaunchProof();
    LaunchProof(const LaunchProof&) = delete;
    LaunchProof& operator=(const LaunchProof&) = delete;

    int ChildDescriptor() const { return child_fd_; }
    std::string EnvironmentEntry() const;
    // In the forked child before exec: lets the descriptor survive the exec.
    void KeepForChild() const noexcept;
    // In the parent once the child is started.
    void Close() noexcept;

  private:
    int child_fd_ = -1;
};

// What a display process finds about its start; gathered once by ReadLaunchFacts.
struct LaunchFacts {
    bool proof_present = false;  // the variable named a socket that could be read
    std::string role;            // the role written into the proof
    int creator_pid = 0;         // who made the socket pair
    unsigned creator_uid = 0;
    int parent_pid = 0;
    unsigned own_uid = 0;
    std::optional<std::filesystem::path> parent_exe;  // nullopt when it cannot be read
    std::optional<std::filesystem::path> own_exe;
    std::string note;  // why the proof is missing, for the trace
};

// Reads and consumes the proof: the descriptor is closed and the variable removed, so
// nothing started later inherits it. Call once, early, before other threads start.
LaunchFacts ReadLaunchFacts();

}  // namespace vorna::platform

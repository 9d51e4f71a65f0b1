// Proof that a display process was started by the agent, and the channel between them.
// The agent runs as root and starts the display process as the session's user, who
// cannot read the agent's executable link; so the agent hands its child one end of a
// fresh socket pair. The kernel records who made the pair, and only the agent's own
// parent process can have made a root-owned pair and passed it down. The pair also
// carries the alert (any bytes, NUL included: argv would cut it) to the child, and the
// child's one-line report ("SHOWN", or "FAILED <reason>") back to the agent.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorna::platform {

// The variable naming the inherited descriptor: "VORNA_LAUNCH_FD=<number>".
inline constexpr const char* kLaunchProofVariable = "VORNA_LAUNCH_FD";

// The longest payload a launch carries; it is queued in the pair before the child runs.
inline constexpr std::size_t kLaunchPayloadMax = 96 * 1024;

// Agent side, one per launch:
//   LaunchProof proof("console", text);       // before fork
//   env.push_back(proof.EnvironmentEntry());
//   child:  proof.KeepForChild(); exec...     // async-signal-safe
//   parent: proof.Close(); fd = proof.TakeAgentDescriptor();  // the child's report
class LaunchProof {
  public:
    // role: what the child may act as ("console" or "remote"); payload: what the child
    // is to show. Throws std::system_error when no socket pair can be made or the
    // payload does not fit.
    explicit LaunchProof(std::string_view role, std::string_view payload = {});
    ~LaunchProof();
    LaunchProof(const LaunchProof&) = delete;
    LaunchProof& operator=(const LaunchProof&) = delete;

    int ChildDescriptor() const { return child_fd_; }
    std::string EnvironmentEntry() const;
    // In the forked child before exec: lets the descriptor survive the exec.
    void KeepForChild() const noexcept;
    // In the parent once the child is started.
    void Close() noexcept;
    // The agent's end (close-on-exec), where the child's report arrives; the caller
    // owns it from here. -1 once taken.
    int TakeAgentDescriptor() noexcept;

  private:
    int child_fd_ = -1;
    int agent_fd_ = -1;
};

// What a display process reports on its launch channel.
inline constexpr std::string_view kLaunchShown = "SHOWN";
inline constexpr std::string_view kLaunchFailed = "FAILED";

// Display side: the child's end of the pair, kept after the proof was read.
class LaunchChannel {
  public:
    LaunchChannel() = default;
    ~LaunchChannel();
    LaunchChannel(const LaunchChannel&) = delete;
    LaunchChannel& operator=(const LaunchChannel&) = delete;

    void Adopt(int fd) noexcept;
    bool Open() const { return fd_ >= 0; }
    // One report line; only the first report is sent. Line breaks in it become spaces.
    void ReportShown();
    void ReportFailed(std::string_view reason);

  private:
    void Report(const std::string& line);
    int fd_ = -1;
    bool reported_ = false;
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
    std::string note;     // why the proof is missing, for the trace
    std::string payload;  // what the agent sent with the proof
};

// Reads and consumes the proof: the variable is removed, so nothing started later
// inherits it, and the descriptor is closed, or handed to `channel` when one is given.
// Call once, early, before other threads start.
LaunchFacts ReadLaunchFacts(LaunchChannel* channel = nullptr);

}  // namespace vorna::platform

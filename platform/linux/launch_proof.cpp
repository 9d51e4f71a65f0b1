/*
 * Passes a role and a payload from an agent to a child it starts, through a Unix socket pair.
 * LaunchProof queues "prefix role\n<length>\n<payload>" on the agent end and exposes the child
 * end's number as an environment entry; KeepForChild clears close-on-exec so the child can inherit
 * it, and Close closes it in this process. In the child, ReadLaunchFacts finds the descriptor
 * through the variable, reads the queued proof without waiting, and takes the sender's pid and uid
 * from the socket's peer credentials. It can hand the socket to a LaunchChannel, which sends back
 * a single line saying shown or failed.
 */
#include "platform/launch_proof.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "platform/linux/posix_fd.hpp"
#include "platform/process.hpp"

namespace vorna::platform {

namespace {

constexpr std::string_view kProofPrefix = "VORNA-LAUNCH ";
// Bound on the first line's length, and the header room added to kLaunchPayloadMax when reading.
constexpr std::size_t kProofLimit = 64;

std::optional<std::filesystem::path> ReadExeLink(const std::string& link) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(link, ec);
    if (ec) {
        return std::nullopt;
    }
    return target;
}

}  // namespace

LaunchProof::LaunchProof(std::string_view role, std::string_view payload) {
    if (payload.size() > kLaunchPayloadMax) {
        throw std::system_error(EMSGSIZE, std::generic_category(), "launch payload");
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        throw std::system_error(errno, std::generic_category(), "socketpair");
    }
    posix::UniqueFd agent(fds[0]);
    posix::UniqueFd child(fds[1]);
    std::string proof = std::string(kProofPrefix) + std::string(role) + "\n" +
                        std::to_string(payload.size()) + "\n";
    proof.append(payload);
    // Everything is queued in the pair before the child runs: it reads without waiting.
    const int buffer = static_cast<int>(proof.size() * 2 + 4096);
    ::setsockopt(agent.Get(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    // Never blocks: nobody reads before the child runs, so what does not fit fails.
    std::size_t written = 0;
    while (written < proof.size()) {
        const auto n = ::send(agent.Get(), proof.data() + written, proof.size() - written,
                              MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0) {
            // A send that returns zero sets no errno, so it is reported as EMSGSIZE.
            const int saved = n < 0 ? errno : EMSGSIZE;
            throw std::system_error(saved, std::generic_category(), "launch proof write");
        }
        written += static_cast<std::size_t>(n);
    }
    // Released only after every byte is queued, so a throw above closes both ends through their
    // holders.
    agent_fd_ = agent.Release();
    child_fd_ = child.Release();
}

LaunchProof::~LaunchProof() {
    // Close handles the child end; the agent end is closed here unless TakeAgentDescriptor gave it
    // away.
    Close();
    if (agent_fd_ >= 0) {
        ::close(agent_fd_);
    }
}

int LaunchProof::TakeAgentDescriptor() noexcept {
    const int fd = agent_fd_;
    agent_fd_ = -1;
    return fd;
}

LaunchChannel::~LaunchChannel() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void LaunchChannel::Adopt(int fd) noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
    if (fd_ >= 0) {
        // Nothing the display process starts inherits it.
        ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
    }
}

void LaunchChannel::ReportShown() {
    Report(std::string(kLaunchShown));
}

void LaunchChannel::ReportFailed(std::string_view reason) {
    std::string line = std::string(kLaunchFailed) + " " + std::string(reason);
    for (auto& c : line) {
        if (c == '\n' || c == '\r' || c == '\0') {
            c = ' ';
        }
    }
    // Line breaks and NUL bytes became spaces so the reason cannot split the single report line.
    Report(line.substr(0, 480));
}

void LaunchChannel::Report(const std::string& line) {
    // Only the first report is sent; later ones, and any made without an adopted socket, are
    // dropped.
    if (fd_ < 0 || reported_) {
        return;
    }
    reported_ = true;
    const std::string whole = line + "\n";
    // Short and the pair's buffer is empty: one send; an agent gone is no matter.
    [[maybe_unused]] auto ignored = ::send(fd_, whole.data(), whole.size(), MSG_NOSIGNAL);
}

std::string LaunchProof::EnvironmentEntry() const {
    // The number names a usable socket in the child only if KeepForChild has cleared close-on-exec
    // on it.
    return std::string(kLaunchProofVariable) + "=" + std::to_string(child_fd_);
}

void LaunchProof::KeepForChild() const noexcept {
    if (child_fd_ >= 0) {
        ::fcntl(child_fd_, F_SETFD, 0);
    }
}

void LaunchProof::Close() noexcept {
    if (child_fd_ >= 0) {
        ::close(child_fd_);
        child_fd_ = -1;
    }
}

LaunchFacts ReadLaunchFacts(LaunchChannel* channel) {
    LaunchFacts facts;
    facts.parent_pid = static_cast<int>(::getppid());
    facts.own_uid = ::getuid();
    facts.parent_exe = ReadExeLink("/proc/" + std::to_string(facts.parent_pid) + "/exe");
    facts.own_exe = CurrentExecutable();

    const char* value = std::getenv(kLaunchProofVariable);
    if (value == nullptr) {
        facts.note = "no launch proof";
        return facts;
    }
    const std::string text = value;
    ::unsetenv(kLaunchProofVariable);
    int fd = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
    // Descriptors 0 to 2 are the standard streams and are refused, as is text with trailing
    // characters such as "7x".
    if (ec != std::errc() || end != text.data() + text.size() || fd < 3) {
        facts.note = "launch proof variable is not a descriptor";
        return facts;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        facts.note = "launch proof descriptor is not a socket";
        return facts;
    }
    // Ours from here: adopted by the channel, else closed on every path.
    posix::UniqueFd proof_fd(fd);
    struct ucred cred {};
    socklen_t length = sizeof cred;
    // SO_PEERCRED gives the pid and uid of the process that created the pair; without them no
    // proof is accepted.
    const bool have_cred =
        ::getsockopt(proof_fd.Get(), SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 &&
        length == sizeof cred;
    // The whole proof was queued before this process started: read what is there.
    std::string proof_bytes;
    char buffer[16384];
    for (;;) {
        const auto got = ::recv(proof_fd.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
        // Zero means the other end is closed; a negative result, such as EAGAIN, means nothing
        // more is queued.
        if (got <= 0) {
            break;
        }
        proof_bytes.append(buffer, static_cast<std::size_t>(got));
        if (proof_bytes.size() > kLaunchPayloadMax + kProofLimit) {
            break;
        }
    }
    // The channel takes the socket even when the proof turns out bad, so a failure can still be
    // reported; otherwise proof_fd closes it.
    if (channel != nullptr) {
        channel->Adopt(proof_fd.Release());
    }
    if (!have_cred) {
        facts.note = "launch proof socket has no peer";
        return facts;
    }
    std::string_view proof(proof_bytes);
    const auto role_end = proof.find('\n');
    const auto length_end =
        role_end == std::string_view::npos ? role_end : proof.find('\n', role_end + 1);
    // E.g. "VORNA-LAUNCH ui\n5\nhello" has role_end 15 and length_end 17, so the payload starts at
    // 18.
    if (!proof.starts_with(kProofPrefix) || length_end == std::string_view::npos ||
        role_end > kProofLimit) {
        facts.note = "launch proof unreadable";
        return facts;
    }
    const auto length_text = proof.substr(role_end + 1, length_end - role_end - 1);
    std::size_t payload_length = 0;
    auto [length_stop, length_ec] = std::from_chars(
        length_text.data(), length_text.data() + length_text.size(), payload_length);
    const auto payload = proof.substr(length_end + 1);
    // The length must be all digits and equal the bytes after the second newline, so a cut or
    // padded payload fails.
    if (length_ec != std::errc() || length_stop != length_text.data() + length_text.size() ||
        payload.size() != payload_length) {
        facts.note = "launch proof payload incomplete";
        return facts;
    }
    facts.payload = std::string(payload);
    // Strips the prefix and the newline, leaving only the role, "ui" in the example.
    proof = proof.substr(kProofPrefix.size(), role_end - kProofPrefix.size());
    facts.proof_present = true;
    facts.role = std::string(proof);
    facts.creator_pid = static_cast<int>(cred.pid);
    facts.creator_uid = cred.uid;
    return facts;
}

}  // namespace vorna::platform

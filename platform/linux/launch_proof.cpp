#include "platform/launch_proof.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "platform/process.hpp"

namespace vorna::platform {

namespace {

constexpr std::string_view kProofPrefix = "VORNA-LAUNCH ";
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

LaunchProof::LaunchProof(std::string_view role) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        throw std::system_error(errno, std::generic_category(), "socketpair");
    }
    const std::string proof = std::string(kProofPrefix) + std::string(role) + "\n";
    // The pair's buffer holds the few bytes; the child reads them whenever it starts.
    const auto written = ::write(fds[0], proof.data(), proof.size());
    const int saved = errno;
    ::close(fds[0]);
    if (written != static_cast<ssize_t>(proof.size())) {
        ::close(fds[1]);
        throw std::system_error(saved, std::generic_category(), "launch proof write");
    }
    child_fd_ = fds[1];
}

LaunchProof::~LaunchProof() {
    Close();
}

std::string LaunchProof::EnvironmentEntry() const {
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

LaunchFacts ReadLaunchFacts() {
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
    if (ec != std::errc() || end != text.data() + text.size() || fd < 3) {
        facts.note = "launch proof variable is not a descriptor";
        return facts;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        facts.note = "launch proof descriptor is not a socket";
        return facts;
    }
    struct ucred cred {};
    socklen_t length = sizeof cred;
    const bool have_cred =
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && length == sizeof cred;
    char buffer[kProofLimit];
    const auto got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    ::close(fd);
    if (!have_cred) {
        facts.note = "launch proof socket has no peer";
        return facts;
    }
    std::string_view proof(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    if (!proof.starts_with(kProofPrefix) || !proof.ends_with('\n')) {
        facts.note = "launch proof unreadable";
        return facts;
    }
    proof.remove_prefix(kProofPrefix.size());
    proof.remove_suffix(1);
    facts.proof_present = true;
    facts.role = std::string(proof);
    facts.creator_pid = static_cast<int>(cred.pid);
    facts.creator_uid = cred.uid;
    return facts;
}

}  // namespace vorna::platform

// What the running system says about itself: the kernel (uname) and the distribution
// (os-release). The os-release file is read as untrusted text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vorna::platform {

struct OsInfo {
    unsigned kernel_major = 0;
    unsigned kernel_minor = 0;
    std::string kernel_release;  // e.g. "6.1.0-18-amd64"
    std::string pretty_name;     // e.g. "Debian GNU/Linux 12 (bookworm)"; "Linux" when unknown
};

// The longest text kept from an os-release value or a kernel release.
inline constexpr std::size_t kOsTextLimit = 255;
// The most of an os-release file that is read.
inline constexpr std::size_t kOsReleaseReadLimit = 64 * 1024;

// VORNA_OS_RELEASE, else /etc/os-release, else /usr/lib/os-release.
std::filesystem::path OsReleasePath();

// uname plus the os-release file at OsReleasePath() (or the given path).
OsInfo ReadOsInfo();
OsInfo ReadOsInfo(const std::filesystem::path& os_release);

// The value of KEY in os-release text: KEY=value lines, '#' comments, values bare or in
// single or double quotes (inside double quotes \ escapes $ " \ `). Control characters
// are dropped and the result is cut to kOsTextLimit bytes. nullopt when KEY is absent.
std::optional<std::string> ParseOsReleaseValue(std::string_view content, std::string_view key);

// PRETTY_NAME of os-release text, "Linux" when missing or empty.
std::string ParsePrettyName(std::string_view content);

// Major and minor number from the start of a kernel release ("6.1.0-18" -> 6, 1);
// missing numbers read as 0.
std::pair<unsigned, unsigned> ParseKernelVersion(std::string_view release);

}  // namespace vorna::platform

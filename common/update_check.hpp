// The update check of the manager console and the configurator: fetch the vendor's
// one-line version file over HTTP and compare it with this program's version.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace vorna {

struct ReleaseVersion {
    int major = 0;
    int minor = 0;
    int third = 0;
    auto operator<=>(const ReleaseVersion&) const = default;
};

// This program's version (the text "2.9").
inline constexpr ReleaseVersion kProgramVersion{2, 9, 0};

// The vendor's web site; the version file and the product page live below it.
inline constexpr std::string_view kVendorWebAddress = "http://www.tarvel.example";
inline constexpr std::string_view kVersionFilePath = "/software/vorna/CurrentVersion.txt";
inline constexpr std::string_view kProductPagePath = "/software/vorna/";
// At most this much of the version file is read.
inline constexpr std::size_t kVersionFileLimit = 1024;

inline constexpr std::string_view kUpdateErrorCaption = "VORNA Manager";
inline constexpr std::string_view kUpdateConnectFailedText =
    "VORNA Manager could not connect to the Internet to check for updates.\r\nPlease check "
    "your Internet connection and try again.";
inline constexpr std::string_view kUpdateInfoCaption = "VORNA Version Information";
inline constexpr std::string_view kUpdateCurrentText =
    "You have the most current version of VORNA.\r\nThere are no updates available at this "
    "time.";
inline constexpr std::string_view kUpdateNewerText =
    "There is a newer version of VORNA available.  \r\nDo you want to visit the VORNA homepage "
    "on the Internet to learn more?";
inline constexpr std::string_view kUpdateBetaText =
    "Your version of VORNA is newer than the current release version (perhaps you are running "
    "a Beta).\r\nDo you want to visit the VORNA homepage on the Internet to learn more?";

// "major.minor.third", each piece read as leading decimal digits (none give 0); missing
// pieces are 0, so "" is 0.0.0.
ReleaseVersion ParseReleaseVersion(std::string_view text);

enum class UpdateVerdict {
    Unreachable,  // no answer, or not the version file (an HTTP error status)
    Current,      // the release is this version
    Newer,        // a newer release exists
    Older,        // this program is newer than the release (a Beta)
};

UpdateVerdict CompareWithProgram(const ReleaseVersion& release,
                                 const ReleaseVersion& program = kProgramVersion);

// Fetches the version file at `url` (no proxy, redirects followed, at most `limit` for
// the whole request) and compares it. Blocking: run it on a worker.
UpdateVerdict CheckForUpdates(const std::string& url,
                              std::chrono::milliseconds limit = std::chrono::seconds(30));

// The user-agent text: "VORNA Manager - Version 2.9 - " and the vendor's address.
std::string UpdateUserAgent();

}  // namespace vorna

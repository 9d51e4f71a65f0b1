/*
 * Collects the kernel release and the system's display name. ReadOsInfo takes the release from
 * uname and parses its leading major and minor numbers. It reads at most kOsReleaseReadLimit bytes
 * of the os-release file chosen by OsReleasePath, and the last PRETTY_NAME there is unquoted and
 * reduced to printable text of at most kOsTextLimit bytes. A missing or empty name falls back to
 * "Linux".
 */
#include "platform/osinfo.hpp"

#include <sys/utsname.h>

#include <fstream>
#include <limits>

#include "platform/environment.hpp"

namespace vorna::platform {

namespace {

constexpr std::string_view kDefaultPrettyName = "Linux";

// Drops a UTF-8 sequence that a cut left incomplete at the end.
void DropCutSequence(std::string& text) {
    std::size_t start = text.size();
    // Walks back over at most three continuation bytes (10xxxxxx) to find where the last sequence
    // starts.
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
        --start;
    }
    if (start == 0) {
        return;
    }
    auto lead = static_cast<unsigned char>(text[start - 1]);
    // E.g. lead 0xE2 announces 3 bytes, so an ending of "E2 82" is one byte short and both bytes
    // are erased.
    std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (text.size() - (start - 1) < expected) {
        text.erase(start - 1);
    }
}

// Keeps printable bytes only, at most kOsTextLimit of them.
std::string Clean(std::string_view text) {
    std::string out;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            continue;
        }
        // Checked before appending, so a sequence is trimmed only when a printable byte remains
        // past the limit.
        if (out.size() == kOsTextLimit) {
            DropCutSequence(out);
            break;
        }
        out += c;
    }
    return out;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// A value in shell-like quoting as os-release uses it.
std::string Unquote(std::string_view raw) {
    raw = TrimBlanks(raw);
    // Single quotes keep everything between them literally, backslashes included.
    if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') {
        return std::string(raw.substr(1, raw.size() - 2));
    }
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
        raw = raw.substr(1, raw.size() - 2);
        std::string out;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size() &&
                std::string_view("$\"\\`").find(raw[i + 1]) != std::string_view::npos) {
                ++i;
            }
            out += raw[i];
        }
        return out;
    }
    // Unquoted: backslash escapes the next character.
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            ++i;
        }
        out += raw[i];
    }
    return out;
}

// Reads the digits starting at pos and leaves pos on the first non-digit; no digits give 0 with
// pos unchanged.
unsigned LeadingNumber(std::string_view text, std::size_t& pos) {
    unsigned long value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + static_cast<unsigned>(text[pos] - '0');
        if (value > std::numeric_limits<unsigned>::max()) {
            value = std::numeric_limits<unsigned>::max();
        }
        ++pos;
    }
    return static_cast<unsigned>(value);
}

std::string ReadBounded(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    // Shrinks to what arrived, so a huge file costs no more than a buffer of kOsReleaseReadLimit
    // bytes.
    std::string content(kOsReleaseReadLimit, '\0');
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<std::size_t>(in.gcount()));
    return content;
}

}  // namespace

std::filesystem::path OsReleasePath() {
    if (auto path = GetEnv("VORNA_OS_RELEASE")) {
        return *path;
    }
    std::error_code ec;
    if (std::filesystem::exists("/etc/os-release", ec)) {
        return "/etc/os-release";
    }
    return "/usr/lib/os-release";
}

std::optional<std::string> ParseOsReleaseValue(std::string_view content, std::string_view key) {
    std::optional<std::string> found;
    while (!content.empty()) {
        std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        // The last line needs no newline; npos empties content and ends the loop.
        content = end == std::string_view::npos ? std::string_view{} : content.substr(end + 1);

        line = TrimBlanks(line);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::size_t eq = line.find('=');
        // The key is compared after trimming blanks, so "PRETTY_NAME = x" matches too.
        if (eq == std::string_view::npos || TrimBlanks(line.substr(0, eq)) != key) {
            continue;
        }
        // A later assignment wins, as when the file is sourced by a shell.
        found = Clean(Unquote(line.substr(eq + 1)));
    }
    return found;
}

std::string ParsePrettyName(std::string_view content) {
    auto name = ParseOsReleaseValue(content, "PRETTY_NAME");
    if (!name || name->empty()) {
        return std::string(kDefaultPrettyName);
    }
    return *name;
}

// E.g. "6.8.0-31-generic" gives {6, 8}; text without a leading number gives {0, 0}.
std::pair<unsigned, unsigned> ParseKernelVersion(std::string_view release) {
    std::size_t pos = 0;
    unsigned major = LeadingNumber(release, pos);
    unsigned minor = 0;
    if (pos < release.size() && release[pos] == '.') {
        ++pos;
        minor = LeadingNumber(release, pos);
    }
    return {major, minor};
}

OsInfo ReadOsInfo() {
    return ReadOsInfo(OsReleasePath());
}

OsInfo ReadOsInfo(const std::filesystem::path& os_release) {
    OsInfo info;
    utsname names{};
    // If uname fails, the kernel fields keep OsInfo's defaults, and the name is still read.
    if (uname(&names) == 0) {
        info.kernel_release = Clean(names.release);
        auto [major, minor] = ParseKernelVersion(info.kernel_release);
        info.kernel_major = major;
        info.kernel_minor = minor;
    }
    info.pretty_name = ParsePrettyName(ReadBounded(os_release));
    return info;
}

}  // namespace vorna::platform

/*
 * Scans /proc for processes that run a given executable, have been adopted by init (parent 1), and
 * whose first argument after the program name is one of the given options. Each numeric /proc
 * entry is checked with cheap tests first: its exe link, then its parent from stat, then its
 * command line. The calling process is always skipped.
 */
#include "platform/process_scan.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vorna::platform {

namespace {

// /proc/<pid>/cmdline holds the arguments, each followed by a NUL, and this returns the second one
// (argv[1]). For example, "prog\0--serve\0x\0" gives "--serve", "prog\0" gives "", and text with
// no NUL gives "".
std::string FirstArgument(const std::filesystem::path& proc) {
    std::ifstream file(proc / "cmdline", std::ios::binary);
    const std::string cmdline((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
    const auto first_end = cmdline.find('\0');
    if (first_end == std::string::npos) {
        return {};
    }
    const auto second_end = cmdline.find('\0', first_end + 1);
    return cmdline.substr(first_end + 1, second_end == std::string::npos
                                             ? std::string::npos
                                             : second_end - first_end - 1);
}

int ParentOf(const std::filesystem::path& proc) {
    std::ifstream stat(proc / "stat");
    std::string line;
    std::getline(stat, line);
    // The name in parentheses may itself hold ')' or spaces, so the last ')' is used. Skipping 4
    // characters passes ") S " (the one-letter state). In "12 (a) b) S 1 ..." this parses 1. A
    // missing or unreadable stat gives -1.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 4 > line.size()) {
        return -1;
    }
    // After the name: the state, then the parent's id.
    return std::atoi(line.c_str() + close + 4);
}

}  // namespace

std::vector<int> FindOrphansOf(const std::filesystem::path& program,
                               const std::vector<std::string>& options) {
    std::vector<int> found;
    const std::string wanted = program.string();
    // The kernel adds this suffix to the exe link when the running binary has been removed or
    // replaced, so an older process still matches.
    const std::string replaced = wanted + " (deleted)";
    const int self = static_cast<int>(::getpid());
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only entries made of digits are processes.
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) {
            continue;
        }
        const int pid = std::stoi(name);
        std::error_code link_error;
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", link_error);
        if (pid == self || link_error || (exe.string() != wanted && exe.string() != replaced)) {
            continue;
        }
        // Only orphans re-parented to init count.
        if (ParentOf(entry.path()) != 1) {
            continue;
        }
        const std::string option = FirstArgument(entry.path());
        if (std::find(options.begin(), options.end(), option) != options.end()) {
            found.push_back(pid);
        }
    }
    return found;
}

}  // namespace vorna::platform

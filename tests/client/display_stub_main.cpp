// Stands in for the display process in the launch tests: writes what it was started
// with (options, text from the launch channel, identity, environment, open descriptors,
// launch-guard verdict) to $STUB_OUT/<pid>.txt, reports on the launch channel as
// STUB_REPORT says ("shown", the default; "failed"; "exit": ends without a report;
// "silent": never reports), then waits to be ended. STUB_IGNORE_TERM=1 makes it ignore
// SIGTERM, like a display process that hangs.
#include <dirent.h>
#include <grp.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "client/display/launch_guard.hpp"

int main(int argc, char** argv) {
    vorna::platform::LaunchChannel channel;
    const auto facts = vorna::platform::ReadLaunchFacts(&channel);
    const std::string option = argc > 1 ? argv[1] : "";
    const auto role = option == "-displayalertnowWTS" ? vorna::display::kRemoteLaunchRole
                                                      : vorna::display::kConsoleLaunchRole;
    const auto verdict = vorna::display::JudgeLaunch(facts, role);
    const char* ignore = std::getenv("STUB_IGNORE_TERM");
    if (ignore != nullptr && std::string(ignore) == "1") {
        ::signal(SIGTERM, SIG_IGN);
    }
    const char* out_dir = std::getenv("STUB_OUT");
    if (out_dir == nullptr) {
        return 2;
    }
    std::string fds;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && std::stoi(name) != own) {
                fds += name + " ";
            }
        }
        ::closedir(dir);
    }
    gid_t groups[64];
    const int group_count = ::getgroups(64, groups);
    std::string group_text;
    for (int i = 0; i < group_count; ++i) {
        group_text += std::to_string(groups[i]) + " ";
    }
    auto env = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    auto target = [](int fd) {
        char buffer[256] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const auto n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
        return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    };
    const std::string path = std::string(out_dir) + "/" + std::to_string(::getpid()) + ".txt";
    const std::string partial = path + ".part";
    {
        std::ofstream out(partial, std::ios::binary);
        out << "option=" << option << "\n"
            << "admitted=" << (verdict.admitted ? 1 : 0) << "\n"
            << "uid=" << ::getuid() << "\n"
            << "gid=" << ::getgid() << "\n"
            << "groups=" << group_text << "\n"
            << "fds=" << fds << "\n"
            << "stdout=" << target(1) << "\n"
            << "stderr=" << target(2) << "\n"
            << "DISPLAY=" << env("DISPLAY") << "\n"
            << "HOME=" << env("HOME") << "\n"
            << "USER=" << env("USER") << "\n"
            << "argc=" << argc << "\n"
            << "text=" << facts.payload;
    }
    ::rename(partial.c_str(), path.c_str());
    const std::string report = env("STUB_REPORT");
    if (report == "exit") {
        return 3;
    }
    if (report == "failed") {
        channel.ReportFailed("cannot open the display");
    } else if (report != "silent") {
        channel.ReportShown();
    }
    for (;;) {
        ::pause();
    }
}

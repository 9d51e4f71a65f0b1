/*
 * Starts a dbus-daemon and takes its address as one line from the report pipe; if the daemon
 * cannot start or says nothing, the address stays empty.
 */
#include "tests/support/session_bus.hpp"

#include <chrono>
#include <stdexcept>

namespace vorna::test {

SessionBus::SessionBus() {
    SpawnOptions options;
    options.in = Stream::kInherit;
    options.out = Stream::kInherit;
    options.err = Stream::kInherit;
    options.report_channel = true;
    try {
        process_ = std::make_unique<Subprocess>(
            "dbus-daemon",
            std::vector<std::string>{"--session", "--nofork", "--nopidfile",
                                     "--print-address=" + std::to_string(Subprocess::kReportFd)},
            options);
    } catch (const std::runtime_error&) {
        // A start failure is swallowed: process_ stays null and Address() returns an empty string.
        return;
    }
    address_ =
        process_->ReadLine(Channel::kReport, std::chrono::seconds(10)).value_or(std::string());
}

}  // namespace vorna::test

/*
 * Starts Xvfb with its output discarded and reads back the display number it reports; a failed
 * start leaves process_ null and the display empty.
 */
#include "tests/support/xvfb_server.hpp"

#include <chrono>
#include <iostream>
#include <stdexcept>

namespace vorna::test {

XvfbServer::XvfbServer(const std::vector<std::string>& screens) {
    std::vector<std::string> args = {"-displayfd", std::to_string(Subprocess::kReportFd),
                                     "-nolisten", "tcp", "-noreset"};
    for (std::size_t i = 0; i < screens.size(); ++i) {
        // Screens are numbered from 0 in the given order, so {"1024x768x24"} adds -screen 0
        // 1024x768x24.
        args.insert(args.end(), {"-screen", std::to_string(i), screens[i]});
    }
    SpawnOptions options;
    options.out = Stream::kNull;
    options.err = Stream::kNull;
    options.report_channel = true;
    try {
        process_ = std::make_unique<Subprocess>("Xvfb", args, options);
    } catch (const std::runtime_error& error) {
        std::cerr << error.what() << "\n";
        return;
    }
    // Waits up to 20 seconds; a reported number 5 becomes ":5".
    if (const auto number = process_->ReadLine(Channel::kReport, std::chrono::seconds(20))) {
        display_ = ":" + *number;
    } else {
        std::cerr << "Xvfb did not report a display\n";
    }
}

}  // namespace vorna::test

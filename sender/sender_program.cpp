#include "sender/sender_program.hpp"

#include <filesystem>
#include <ostream>

#include "common/version_description.hpp"
#include "sender/send_outcome.hpp"
#include "sender/sender_options.hpp"
#include "sender/usage_text.hpp"

namespace vorna::sender {

int RunSender(const std::vector<std::string_view>& arguments, std::ostream& out, std::ostream& err,
              const ExchangeTimings& timings) {
    VersionDescription system;
    system.DescribeWindowsVersion(true, out);

    const std::string_view program =
        arguments.empty() ? std::string_view("vornasender") : arguments.front();
    if (arguments.size() < 2) {
        WriteUsage(out, std::filesystem::path(program).filename().string());
        out.flush();
        return ExitCode(SendOutcome::kUsageError);
    }
    if (!IsSendAlert(arguments[1])) {
        // A script that misspelt the option must not read success.
        err << "vornasender: the first argument must be -sendalert\n";
        out.flush();
        return ExitCode(SendOutcome::kUsageError);
    }
    const AlertParameters parameters =
        ReadAlertOptions(std::vector<std::string_view>(arguments.begin() + 1, arguments.end()));
    AlertSender sender(out, timings);
    return ExitCode(sender.Send(parameters));
}

}  // namespace vorna::sender

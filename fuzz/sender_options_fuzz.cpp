// vornasender's command line from arbitrary arguments (one per piece of the input):
// values stay within their widths and the parse is repeatable.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "sender/sender_options.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorna;
    using fuzz::Check;
    const auto input = fuzz::AsText(data, size);
    if (input.size() > 65536) {
        return 0;
    }
    const std::vector<std::string_view> arguments = fuzz::SplitPieces(input);
    if (!arguments.empty()) {
        sender::IsSendAlert(arguments.front());
    }
    const auto line = sender::ReadSenderCommandLine(arguments);
    const auto& p = line.parameters;
    Check(p.alert_message.size() <= sender::kMessageWidth);
    Check(p.user_name.size() <= sender::kCredentialWidth);
    Check(p.password.size() <= sender::kCredentialWidth);
    Check(p.server.size() <= sender::kServerWidth);
    const auto again = sender::ReadAlertOptions(arguments);
    Check(again.alert_message == p.alert_message && again.port == p.port &&
          again.alert_time == p.alert_time);
    return 0;
}

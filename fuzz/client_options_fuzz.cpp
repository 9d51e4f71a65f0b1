// The vorna program's command line from arbitrary arguments (one per piece of the
// input), read without running any role; the display roles' text then goes through the
// alert parser as the display process reads it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client/agent/client_main.hpp"
#include "client/alert/alert_parser.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorna;
    using fuzz::Check;
    const auto input = fuzz::AsText(data, size);
    if (input.size() > 65536) {
        return 0;
    }
    std::vector<std::string> args;
    for (const auto piece : fuzz::SplitPieces(input)) {
        args.emplace_back(piece);
    }
    if (size == 0) {
        args.clear();
    }
    const auto command = client::ReadClientCommandLine(args);
    Check(command.show_usage == args.empty());
    const bool display = command.role == client::ClientRole::kDisplayConsole ||
                         command.role == client::ClientRole::kDisplayRemote;
    Check(!display || command.display_text == (args.size() > 1 ? args[1] : std::string()));
    if (display) {
        client::ParseAlert(command.display_text);
    }
    return 0;
}

// The agent's and the console's receive path: bytes cut into receives go through the
// client framer and every complete message through DispatchBlock, as on the connection
// thread. Checks that only the exact AUTH answers set the answer and that each message
// goes to exactly one branch.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/connection/dispatch_block.hpp"
#include "fuzz/fuzz_support.hpp"
#include "protocol/message_framer.hpp"
#include "protocol/protocol_tags.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorna;
    using fuzz::Check;
    const auto input = fuzz::AsText(data, size);
    if (input.size() > 2 * protocol::kWrappedAlertBuffer) {
        return 0;
    }
    int calls = 0;
    client::DispatchHooks hooks{
        .on_status = [&](const std::string&) { ++calls; },
        .on_report =
            [&](const std::string& id, const std::string& details) {
                Check(id.size() <= client::kReportIdWidth &&
                      details.size() <= client::kReportDetailsWidth);
                ++calls;
            },
        .on_data = [&](const std::string&) { ++calls; },
        .on_message = [&](const std::string&) { ++calls; },
    };
    auto framer = protocol::MessageFramer::ForClient();
    std::string message;
    for (const auto receive : fuzz::SplitPieces(input)) {
        framer.Append(receive);
        for (;;) {
            const auto result = framer.Next(message);
            if (result == protocol::MessageFramer::Result::kNeedMore) {
                break;
            }
            if (result != protocol::MessageFramer::Result::kMessage) {
                continue;
            }
            std::atomic<int> auth{client::kAuthNoAnswer};
            calls = 0;
            client::DispatchBlock(message, hooks, auth);
            const auto kind = client::ClassifyMessage(message);
            if (auth.load() == client::kAuthApproved) {
                Check(message == protocol::kAuthApproved);
            } else if (auth.load() == client::kAuthDeclined) {
                Check(message == protocol::kAuthDeclined);
            } else {
                Check(kind != client::MessageClass::kAuthApproved &&
                      kind != client::MessageClass::kAuthDeclined);
                Check(calls <= 1);
            }
        }
    }
    // A message handed straight in, as the console's tests and the agent's queue do.
    std::atomic<int> auth{client::kAuthNoAnswer};
    client::DispatchBlock(input, hooks, auth);
    return 0;
}

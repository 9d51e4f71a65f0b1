// The UPDATE and DELETE commands of approved managers on a store in a temporary file:
// arbitrary blocks (one per piece of the input) run one after another, then the lists
// the manager would receive again are streamed from what they left stored.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "fuzz/fuzz_support.hpp"
#include "protocol/protocol_tags.hpp"
#include "server/core/trace.hpp"
#include "server/directory/directory_commands.hpp"
#include "server/directory/directory_stream.hpp"

namespace {

struct Fixture {
    vorna::fuzz::TemporaryStore store;
    vorna::fuzz::SilentNotifier notifier;
    std::ostringstream trace_out;
    vorna::server::Trace trace{0, trace_out};
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorna;
    const auto input = fuzz::AsText(data, size);
    if (input.size() > 4 * protocol::kServerReceiveBuffer) {
        return 0;
    }
    auto& f = Shared();
    const server::DirectoryContext context{f.store.Store(), f.notifier, f.trace};
    server::StreamRequest wanted;
    for (const auto block : fuzz::SplitPieces(input)) {
        wanted |= server::RunDirectoryCommands(context, block.substr(0, protocol::kServerBlockMax));
    }
    std::size_t bytes = 0;
    const server::MessageSink sink = [&bytes](std::string_view message) {
        bytes += message.size();
    };
    if (wanted.zones) {
        server::StreamZones(context, sink);
    }
    if (wanted.subnets) {
        server::StreamSubnetZones(context, sink);
    }
    if (wanted.canned) {
        server::StreamCannedMessages(context, sink);
    }
    server::StreamClients(context, sink);
    f.store.Reset();
    return 0;
}

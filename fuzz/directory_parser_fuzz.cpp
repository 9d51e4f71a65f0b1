// The console's directory parser on an arbitrary stream of directory messages (one per
// piece of the input), as they come after a logon and after each change: lists stay
// within their announced counts and records within their widths.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.hpp"
#include "manager/directory_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorna;
    using fuzz::Check;
    const auto input = fuzz::AsText(data, size);
    // Inputs over four times 65536 bytes are skipped.
    if (input.size() > 4 * 65536) {
        return 0;
    }
    // One parser for all pieces, so announced counts and partly filled lists carry from one
    // message to the next as in a session.
    manager::DirectoryParser parser;
    for (const auto message : fuzz::SplitPieces(input)) {
        // Each NUL-separated piece is handed over as one whole directory message.
        const auto outcome = parser.ParseDirectoryMessage(message);
        for (const auto& status : outcome.status_texts) {
            Check(!status.empty());
        }
        // The tables are checked after every message, not only at the end, so a limit broken and
        // then repaired still aborts.
        const auto& tables = parser.Tables();
        // Both the announced counts and the stored list sizes must stay within kMaxListCount.
        Check(tables.zone_count <= manager::kMaxListCount);
        Check(tables.subnet_count <= manager::kMaxListCount);
        Check(tables.client_count <= manager::kMaxListCount);
        Check(tables.zones.size() <= manager::kMaxListCount);
        Check(tables.clients.size() <= manager::kMaxListCount);
        for (const auto& zone : tables.zones) {
            Check(zone.name.size() <= manager::kZoneNameWidth &&
                  zone.description.size() <= manager::kZoneDescriptionWidth &&
                  zone.members.size() <= manager::kZoneMembersWidth);
        }
        // Subnets and canned messages are checked for their widths only, not for their count.
        for (const auto& subnet : tables.subnets) {
            Check(subnet.network.size() <= manager::kNetworkWidth &&
                  subnet.netmask.size() <= manager::kNetmaskWidth);
        }
        for (const auto& canned : tables.canned) {
            Check(canned.name.size() <= manager::kCannedNameWidth &&
                  canned.text.size() <= manager::kCannedTextWidth);
        }
        for (const auto& client : tables.clients) {
            Check(client.guid.size() <= manager::kClientGuidWidth &&
                  client.computer_name.size() <= manager::kComputerNameWidth &&
                  client.client_version.size() <= manager::kClientVersionWidth &&
                  client.last_contact.size() <= manager::kLastContactWidth &&
                  client.last_user.size() <= manager::kLastUserWidth);
        }
    }
    return 0;
}

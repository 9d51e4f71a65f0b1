// Feeds arbitrary messages from a cluster peer (headers, then the body) to the readers
// of alerts, acknowledgement lines and client records, and checks what they accept:
// well-formed names and ids, bounded sizes, and an alert that reads back the same when
// written again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/cluster/cluster_messages.hpp"

namespace {

using namespace vorna::server::cluster;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// "Key: Value" lines up to an empty line; the rest is the body.
Headers SplitHeaders(std::string_view& input) {
    Headers headers;
    while (!input.empty()) {
        const auto end = input.find('\n');
        const std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        if (line.empty()) {
            break;
        }
        const auto colon = line.find(": ");
        if (colon != std::string_view::npos) {
            headers.emplace_back(std::string(line.substr(0, colon)),
                                 std::string(line.substr(colon + 2)));
        }
    }
    return headers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const Headers headers = SplitHeaders(input);
    if (const auto alert = DecodeAlert(input, headers)) {
        Check(IsNodeName(alert->origin));
        Check(IsMessageId(alert->alert.message_id));
        Check(!alert->alert.block.empty() && alert->alert.block.size() <= kLargestBody);
        const OutgoingMessage again = EncodeAlert(alert->origin, alert->alert);
        const auto back = DecodeAlert(again.data, again.headers);
        Check(back.has_value());
        Check(back->alert.message_id == alert->alert.message_id);
        Check(back->alert.block == alert->alert.block);
        Check(back->alert.subnet_zones.size() == alert->alert.subnet_zones.size());
        Check(back->alert.broadcast_flag == alert->alert.broadcast_flag);
    }
    if (const auto batch = DecodeAcknowledgements(input)) {
        Check(IsMessageId(batch->message_id));
        Check(batch->lines.size() < input.size());
    }
    if (const auto record = DecodeClientRecord(input)) {
        Check(!record->guid.empty());
        for (const auto* value : {&record->guid, &record->computer_name, &record->client_version,
                                  &record->user_name, &record->last_contact}) {
            Check(value->find('\n') == std::string::npos);
        }
    }
    return 0;
}

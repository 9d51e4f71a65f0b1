// Feeds arbitrary received blocks to the value extraction and checks what it returns:
// a value always lies inside the block, follows its opening tag and stops at the first
// closing tag after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/split_string.hpp"
#include "protocol/protocol_tags.hpp"
#include "protocol/tag_value.hpp"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void CheckValue(std::string_view block, std::string_view name) {
    using namespace vorna::protocol;
    const auto open = OpenTag(name);
    const auto close = CloseTag(name);
    const auto value = ExtractValue(block, name);
    Check(value.has_value() == HasElement(block, name));
    if (!value) {
        return;
    }
    const std::size_t start = static_cast<std::size_t>(value->data() - block.data());
    Check(start >= open.size() && start + value->size() + close.size() <= block.size());
    Check(block.substr(start - open.size(), open.size()) == open);
    Check(block.find(open) == start - open.size());
    Check(block.substr(start + value->size(), close.size()) == close);
    Check(value->find(close) == std::string_view::npos);

    const auto cut = ExtractValueCut(block, name, kIdentityWidth);
    Check(cut && cut->size() <= kIdentityWidth && value->starts_with(*cut));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Same bound as one server receive.
    if (size > vorna::protocol::kServerBlockMax) {
        return 0;
    }
    const std::string_view block(reinterpret_cast<const char*>(data), size);
    using namespace vorna::protocol::element;
    for (const auto name :
         {kEnvelope, kBroadcastContainer, kAuth, kUsername, kPassword, kStatus, kMessageId,
          kAlertZone, kAlertMessage, kGuid, kComputerName, kZoneMembers, kDetails}) {
        CheckValue(block, name);
    }
    // Zone lists read from a block are split on ";" and ":" as they arrive.
    if (const auto zones = vorna::protocol::ExtractValue(block, kAlertZone)) {
        const auto tokens = vorna::SplitString(*zones, ";");
        Check(tokens && !tokens->empty());
    }
    return 0;
}

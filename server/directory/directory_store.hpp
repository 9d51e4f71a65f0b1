// Where the directory lives in the settings store: the list keys, the value names and
// widths, the rules a key name obeys, and opening a list key with the error notice.
#pragma once

#include "platform/notice.hpp"
#include "platform/registry.hpp"
#include "server/core/trace.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorna::server {

// The list keys; the store creates them on its first open, the server never does.
inline constexpr std::string_view kZonesKey = "Software\\Tarvel Software\\VORNA\\Server\\Zones";
inline constexpr std::string_view kSubnetsKey = "Software\\Tarvel Software\\VORNA\\Server\\Subnets";
inline constexpr std::string_view kMessagesKey =
    "Software\\Tarvel Software\\VORNA\\Server\\Messages";
inline constexpr std::string_view kClientsKey = "Software\\Tarvel Software\\VORNA\\Server\\Clients";

// Values of a zone or subnet zone key.
inline constexpr std::string_view kZoneDescriptionValue = "ZoneDescription";
inline constexpr std::string_view kNetworkValue = "Network";
inline constexpr std::string_view kNetmaskValue = "Netmask";
// Value of a canned message key.
inline constexpr std::string_view kMessageTextValue = "MessageText";
// Values of a client key.
inline constexpr std::string_view kGuidValue = "GUID";
inline constexpr std::string_view kComputerNameValue = "ComputerName";
inline constexpr std::string_view kClientVersionValue = "ClientVersion";
inline constexpr std::string_view kLastUsernameValue = "LastUsername";
inline constexpr std::string_view kLastContactValue = "LastContact";

// Widths (characters kept) of what commands store and what the stream reads back.
inline constexpr std::size_t kNameWidth = 254;         // zone, subnet zone, message names
inline constexpr std::size_t kDescriptionWidth = 254;  // "ZoneDescription"
inline constexpr std::size_t kAddressWidth = 19;       // "Network", "Netmask"
inline constexpr std::size_t kTextWidth = 65534;       // "MessageText", a member list
inline constexpr std::size_t kMemberNameWidth = 254;   // a member GUID stored by a command
inline constexpr std::size_t kMemberReadWidth = 1023;  // a member name read for the stream
inline constexpr std::size_t kComputerNameReadWidth = 1023;
inline constexpr std::size_t kClientVersionReadWidth = 9;
inline constexpr std::size_t kLastContactReadWidth = 15;
inline constexpr std::size_t kLastUserReadWidth = 254;

// The second box a failed delete (or canned update) shows after the registry notice.
inline constexpr std::string_view kDeleteKeyErrorText =
    "Error opening registry key for delete operation.";

// What every directory routine works with.
struct DirectoryContext {
    platform::RegistryStore& store;
    platform::Notifier& notifier;
    const Trace& trace;
};

// One message of the directory stream on its way to a manager.
using MessageSink = std::function<void(std::string_view message)>;

// True when the text can name a single key: not empty, no "\" (it would name a path),
// no NUL byte.
bool IsKeyName(std::string_view name);

// The first `width` characters.
inline std::string_view CutTo(std::string_view text, std::size_t width) {
    return text.substr(0, width);
}

// Key names compare the way the store compares them (ASCII letters without case).
bool SameKeyName(std::string_view a, std::string_view b);

// The registry error notice, as every routine raises it for a key it cannot open.
void ShowRegistryErrorNotice(platform::Notifier& notifier);

// Opens a list key (or a key below it) with full access; raises the notice on failure.
std::optional<platform::RegistryKey> OpenDirectoryKey(const DirectoryContext& context,
                                                      std::string_view path);

// A value's text cut to `width`; empty when the value is missing.
std::string ReadCut(const platform::RegistryKey& key, std::string_view value, std::size_t width);

}  // namespace vorna::server

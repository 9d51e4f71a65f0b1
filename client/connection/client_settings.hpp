// Where the agent's server is and who the agent is: ServerName1, ServerPort1 and GUID in
// the Client key of the settings store, read once at start; the identity is created on
// first use and kept from then on.
#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notice.hpp"
#include "platform/registry.hpp"
#include "protocol/protocol_tags.hpp"

namespace vorna::client {

inline constexpr std::string_view kServerNameValueName = "ServerName1";
inline constexpr std::string_view kServerPortValueName = "ServerPort1";
inline constexpr std::string_view kGuidValueName = "GUID";
// How the server is recognised: its key's fingerprint (given at install, or recorded on
// first use) and a CA file for organisations with their own PKI.
inline constexpr std::string_view kServerFingerprintValueName = "ServerFingerprint";
inline constexpr std::string_view kServerCaFileValueName = "ServerCAFile";
// The most of ServerName1 that is used.
inline constexpr std::size_t kServerNameWidth = 254;
// The most of a stored GUID that is used (a valid one has 32 characters).
inline constexpr std::size_t kGuidWidth = 254;
inline constexpr std::size_t kClientGuidLength = 32;

// The second notice raised when the Client key cannot be opened.
inline constexpr std::string_view kClientKeyNoticeCaption = "Error";
inline constexpr std::string_view kClientKeyNoticeText =
    "Could not load registry key for the VORNA Client.  Either the key is missing, corrupt "
    "or you do not have permission to open the key.\r\n\r\nPlease check with your network "
    "administrator for assistance.";

// Servers after the first, for an agent whose server is gone: ServerName2/ServerPort2,
// ServerName3/ServerPort3, ... up to this many in all; the list ends at the first
// missing or empty name.
inline constexpr int kMostServers = 16;

struct ServerAddress {
    std::string name;
    int port = protocol::kDefaultClientPort;
};

// "ServerName<n>" and "ServerPort<n>".
std::string ServerNameValueName(int n);
std::string ServerPortValueName(int n);

struct ClientSettings {
    std::string server_name;
    int server_port = protocol::kDefaultClientPort;
    std::string guid;  // ClientGuid
    std::string server_fingerprint{};
    std::string server_ca_file{};
    // Never published: it is a secret until the server has used it.
    std::string enrol_token{};  // "EnrolToken"
    // The servers to move to, in order, when the current one cannot be reached.
    // (Defaulted: older aggregate initialisations leave it out.)
    std::vector<ServerAddress> more_servers = {};
};

// 32 lowercase hexadecimal digits: the first 32-bit field, the two 16-bit fields and the
// eight bytes of the last field, each most significant byte first.
std::string FormatClientGuid(const std::array<unsigned char, 16>& bits);
// A new identity from the system's random source; nullopt when it cannot be read.
std::optional<std::string> NewClientGuid();
// Whether the text has the form FormatClientGuid gives.
bool IsClientGuid(std::string_view text);

// Reads and creates the client settings in one store. Notices go to `notifier`; the
// traces ("\r\n GUID: ...") to `trace`.
class ClientSettingsStore {
  public:
    ClientSettingsStore(platform::RegistryStore& store, platform::Notifier& notifier,
                        std::ostream& trace);

    // KeepExistingGuid: "-install" was followed by "-nonewguid".
    void SetKeepExistingGuid(bool keep) { keep_existing_guid_ = keep; }

    // LoadClientSettings: port (absent: 50911; not a number: 0), server name, GUID; a
    // missing GUID is created and stored. A key that cannot be opened raises both notices
    // and leaves the defaults with a fresh identity that is not stored.
    ClientSettings LoadClientSettings();

    // CreateClientGuid: with `force` false, a stored identity is kept when
    // KeepExistingGuid is set (returns 0, `settings.guid` untouched); otherwise a new one
    // is made, traced, stored and put in `settings.guid` (returns 1; 0 when the random
    // source failed).
    int CreateClientGuid(bool force, ClientSettings& settings);

  private:
    std::optional<platform::RegistryKey> OpenClientKey(bool both_notices);

    platform::RegistryStore& store_;
    platform::Notifier& notifier_;
    std::ostream& trace_;
    bool keep_existing_guid_ = false;
};

}  // namespace vorna::client

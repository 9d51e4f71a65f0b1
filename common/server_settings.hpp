// The server's settings in the store, read once at start, and the readers the server,
// the configurator and the client agent share: opening a settings key with full access
// and reading one value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/product.hpp"
#include "platform/notice.hpp"
#include "platform/registry.hpp"

namespace vorna {

// The notice raised for a settings key that cannot be opened; reading goes on anyway.
inline constexpr std::string_view kSettingsNoticeCaption = kMakerName;  // "Tarvel Software"
inline constexpr std::string_view kRegistryErrorNoticeText =
    "Error reading program settings from the registry.\r\n\r\nThe program will now exit.";
// The notice of a failed value read when the caller asks for one.
inline constexpr std::string_view kSettingReadErrorText =
    "Error reading program settings from the registry.\r\n\r\nThe program may not work "
    "correctly and exit.";

platform::Notice RegistryErrorNotice();
void ShowRegistryError(platform::Notifier& notifier);

// The settings keys, read in this order.
inline constexpr std::string_view kServerSettingsKey = platform::kServerKey;
inline constexpr std::string_view kDatabaseSettingsKey =
    "Software\\Tarvel Software\\VORNA\\Server\\Database";
inline constexpr std::string_view kSmtpSettingsKey =
    "Software\\Tarvel Software\\VORNA\\Server\\SMTP";
inline constexpr std::string_view kTextFileSettingsKey =
    "Software\\Tarvel Software\\VORNA\\Server\\TextFile";

// Longest texts the settings keep; a longer stored value is cut.
inline constexpr std::size_t kSettingTextLength = 254;
inline constexpr std::size_t kFilePathLength = 259;
// Several URLs, each with its credentials.
inline constexpr std::size_t kClusterUrlLength = 4096;
inline constexpr std::size_t kDomainSecurityGroupLength = 510;

inline constexpr int kDefaultServerPort = 15202;
inline constexpr int kDefaultTickleTime = 900000;  // milliseconds

// Key Server\Database: the address source for e-mail.
struct DatabaseSettings {
    std::string password;        // "Password"
    std::string username;        // "Username"
    std::string table_name;      // "TableName"
    std::string database_name;   // "DatabaseName"
    std::string server_address;  // "ServerAddress"
    int server_port = 0;         // "ServerPort"
    std::string dsn;             // "DSN"
    std::string database_type;   // "DatabaseType": "MySQL" or "MS SQL"
};

// Key Server\SMTP.
struct SmtpSettings {
    std::string server_address;  // "Server Address"
    std::string from_address;    // "From Address"
    std::string subject_line;    // "Subject Line"
};

// Key Server\TextFile: the alert text file and the account that writes it.
struct TextFileSettings {
    int enable_text_file_output = 0;  // "EnableTextFileOutput"
    int credentials_required = 0;     // "CredentialsRequired"
    std::string file_path;            // "FilePath" (folder of the file)
    std::string domain;               // "Domain"
    std::string username;             // "Username"
    std::string password;             // "Password"
};

// Flags are on when not 0.
struct ServerSettings {
    int server_port = kDefaultServerPort;  // "Server Port"
    // False when the "Server Port" text is not a port number (0 to 65535, digits only,
    // blanks around allowed): the server then refuses to start instead of listening
    // wherever the leading digits point.
    bool server_port_valid = true;
    int debug = 0;                             // "Debug"
    std::string sender_username;               // "SenderUsername"
    std::string sender_password;               // "SenderPassword"
    int tcp_tickle_time = kDefaultTickleTime;  // "TCP TickleTime"
    int enable_domain_authentication = 0;      // "EnableDomainAuthentication"
    std::string domain_security_group;         // "DomainSecurityGroup"
    std::string domain_name;                   // "DomainName"
    // Servers that share their work: NATS URLs, comma-separated; empty for one server.
    std::string cluster_url;   // "ClusterUrl"
    std::string cluster_node;  // "ClusterNode": this server's name in the cluster
    DatabaseSettings database;
    SmtpSettings smtp;
    TextFileSettings text_file;
};

// Opens a key below the root with full access (or the access given); raises the registry
// error notice and returns nullopt when that fails.
std::optional<platform::RegistryKey> OpenSettingsKey(
    platform::RegistryStore& store, std::string_view path, platform::Notifier& notifier,
    platform::RegistryAccess access = platform::RegistryAccess::All);

// The value's text, read the same with or without a stored terminator; nullopt when it
// cannot be read (then, with `report`, the read error notice is raised). An empty text
// means the value is empty: callers keep their default for it.
std::optional<std::string> ReadSettingValue(const platform::RegistryKey& key, std::string_view name,
                                            bool report, platform::Notifier& notifier);

// Reads every setting from the keys Server, Database, SMTP and TextFile in that order.
// A key that cannot be opened raises the registry error notice and leaves its settings
// at their defaults; missing or empty values keep theirs silently. A reader that may
// not write the store (the configurator run by an ordinary user) passes Read access.
ServerSettings ReadServerSettings(platform::RegistryStore& store, platform::Notifier& notifier,
                                  platform::RegistryAccess access = platform::RegistryAccess::All);

}  // namespace vorna

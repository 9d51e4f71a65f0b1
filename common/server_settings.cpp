/*
 * Loads the server's settings from four keys of the settings store into a ServerSettings that
 * starts at its defaults. Each key is opened through OpenSettingsKey, which raises the registry
 * error notice on failure, and is then read by a SettingsReader that overwrites a field only when
 * its value has text, reading without notices. Numbers go through LeadingInt, texts are cut to
 * their width, and the port is also checked so the caller can refuse a malformed one.
 */
#include "common/server_settings.hpp"

#include "common/leading_int.hpp"

namespace vorna {

namespace {

// Reads the values of one key into their settings; a value counts only when it has
// text, so an empty one keeps the setting's default.
class SettingsReader {
  public:
    // Keeps references only, so it must not outlive the key or the notifier; each block of
    // ReadServerSettings builds a key and its reader together and drops both at the block's end.
    SettingsReader(const std::optional<platform::RegistryKey>& key, platform::Notifier& notifier)
        : key_(key), notifier_(notifier) {}

    void Number(std::string_view name, int& setting) const {
        // Text without leading digits still replaces the default: "abc" sets 0, and " 42ms" sets
        // 42.
        if (auto text = Find(name)) {
            setting = LeadingInt(*text);
        }
    }

    // A number that must be a port: the setting as Number reads it; false when the text
    // is anything but blanks around at most five digits of a value up to 65535.
    bool Port(std::string_view name, int& setting) const {
        const auto text = Find(name);
        // An absent or empty value counts as valid and leaves the default port.
        if (!text) {
            return true;
        }
        // The setting is written before the checks, so a rejected text still leaves its
        // leading-digit value; server_port_valid is what tells the two apart, e.g. "80x" stores 80
        // and returns false.
        setting = LeadingInt(*text);
        std::string_view digits(*text);
        const auto first = digits.find_first_not_of(" \t");
        // Blanks only: LeadingInt gave 0, but no port was written.
        if (first == std::string_view::npos) {
            return false;
        }
        digits = digits.substr(first, digits.find_last_not_of(" \t") - first + 1);
        // Digits only after trimming spaces and tabs, which also rejects a sign or other
        // whitespace such as a newline; "99999" passes here and then fails the range check below.
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos) {
            return false;
        }
        return setting >= 0 && setting <= 65535;
    }

    void Text(std::string_view name, std::string& setting, std::size_t width) const {
        if (auto text = Find(name)) {
            setting = text->substr(0, width);
        }
    }

  private:
    // Nullopt when the key was never opened, the value cannot be read, or it is empty; report is
    // false, so none of these raises a notice.
    std::optional<std::string> Find(std::string_view name) const {
        if (!key_) {
            return std::nullopt;
        }
        auto text = ReadSettingValue(*key_, name, false, notifier_);
        if (!text || text->empty()) {
            return std::nullopt;
        }
        return text;
    }

    const std::optional<platform::RegistryKey>& key_;
    platform::Notifier& notifier_;
};

}  // namespace

platform::Notice RegistryErrorNotice() {
    return {std::string(kSettingsNoticeCaption), std::string(kRegistryErrorNoticeText),
            platform::NoticeIcon::Error};
}

void ShowRegistryError(platform::Notifier& notifier) {
    notifier.Show(RegistryErrorNotice());
}

std::optional<platform::RegistryKey> OpenSettingsKey(platform::RegistryStore& store,
                                                     std::string_view path,
                                                     platform::Notifier& notifier,
                                                     platform::RegistryAccess access) {
    auto key = store.OpenKey(path, access);
    if (!key) {
        ShowRegistryError(notifier);
    }
    return key;
}

// Whether the notice appears depends on report alone; the read result is returned unchanged either
// way.
std::optional<std::string> ReadSettingValue(const platform::RegistryKey& key, std::string_view name,
                                            bool report, platform::Notifier& notifier) {
    auto text = key.Read(name);
    if (!text && report) {
        notifier.Show({std::string(kSettingsNoticeCaption), std::string(kSettingReadErrorText),
                       platform::NoticeIcon::Error});
    }
    return text;
}

// The keys are opened in turn and each stays open only for its block; a key that fails does not
// stop the later ones, so up to four registry error notices can appear in one call.
ServerSettings ReadServerSettings(platform::RegistryStore& store, platform::Notifier& notifier,
                                  platform::RegistryAccess access) {
    ServerSettings settings;
    {
        const auto key = OpenSettingsKey(store, kServerSettingsKey, notifier, access);
        const SettingsReader read(key, notifier);
        settings.server_port_valid = read.Port("Server Port", settings.server_port);
        read.Number("Debug", settings.debug);
        read.Text("SenderUsername", settings.sender_username, kSettingTextLength);
        read.Text("SenderPassword", settings.sender_password, kSettingTextLength);
        read.Number("TCP TickleTime", settings.tcp_tickle_time);
        read.Number("EnableDomainAuthentication", settings.enable_domain_authentication);
        read.Text("DomainSecurityGroup", settings.domain_security_group,
                  kDomainSecurityGroupLength);
        read.Text("DomainName", settings.domain_name, kSettingTextLength);
        read.Text("ClusterUrl", settings.cluster_url, kClusterUrlLength);
        read.Text("ClusterNode", settings.cluster_node, kSettingTextLength);
    }
    {
        auto& database = settings.database;
        const auto key = OpenSettingsKey(store, kDatabaseSettingsKey, notifier, access);
        const SettingsReader read(key, notifier);
        read.Text("Password", database.password, kSettingTextLength);
        read.Text("Username", database.username, kSettingTextLength);
        read.Text("TableName", database.table_name, kSettingTextLength);
        read.Text("DatabaseName", database.database_name, kSettingTextLength);
        read.Text("ServerAddress", database.server_address, kSettingTextLength);
        read.Number("ServerPort", database.server_port);
        read.Text("DSN", database.dsn, kSettingTextLength);
        read.Text("DatabaseType", database.database_type, kSettingTextLength);
    }
    {
        auto& smtp = settings.smtp;
        const auto key = OpenSettingsKey(store, kSmtpSettingsKey, notifier, access);
        const SettingsReader read(key, notifier);
        read.Text("Server Address", smtp.server_address, kSettingTextLength);
        read.Text("From Address", smtp.from_address, kSettingTextLength);
        read.Text("Subject Line", smtp.subject_line, kSettingTextLength);
    }
    {
        auto& text_file = settings.text_file;
        const auto key = OpenSettingsKey(store, kTextFileSettingsKey, notifier, access);
        const SettingsReader read(key, notifier);
        read.Number("EnableTextFileOutput", text_file.enable_text_file_output);
        read.Number("CredentialsRequired", text_file.credentials_required);
        read.Text("FilePath", text_file.file_path, kFilePathLength);
        read.Text("Domain", text_file.domain, kSettingTextLength);
        read.Text("Username", text_file.username, kSettingTextLength);
        read.Text("Password", text_file.password, kSettingTextLength);
    }
    return settings;
}

}  // namespace vorna

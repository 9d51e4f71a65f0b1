/*
 * Validates a SaveRequest and writes it into the settings store. SaveAllPages checks the ports
 * first and refuses a store that may only be read. It then opens one transaction and, for each
 * page present in the request, a KeyWriter on that page's key. All KeyWriters share one error
 * string. The first failure is recorded there, and every later open or Put does nothing. The
 * transaction is then never committed; Commit is reached only with an empty error.
 */
#include "configurator/settings_save.hpp"

#include "common/server_settings.hpp"

namespace vorna::configurator {
namespace {

// Flags are stored as the text "1" or "0".
constexpr std::string_view kOn = "1";
constexpr std::string_view kOff = "0";
// The server sends every message to one address; the page shows it and writes it.
constexpr std::string_view kMaxRecipientsPerMessage = "1";

std::string_view Flag(bool on) {
    return on ? kOn : kOff;
}

// Writes the values of one key inside the caller's transaction; remembers the first
// failure.
class KeyWriter {
  public:
    KeyWriter(platform::RegistryStore& store, std::string_view path, std::string& error)
        : store_(store), path_(path), error_(error) {
        // If an earlier writer already failed, this one does not even open its key. A key that
        // cannot be opened becomes the shared error.
        if (error_.empty()) {
            key_ = store.OpenKey(path, platform::RegistryAccess::All);
            if (!key_) {
                error_ = "The key \"" + std::string(path) + "\" cannot be opened for writing.";
            }
        }
    }

    void Put(std::string_view name, std::string_view value) {
        // After any failure, in this writer or an earlier one, writes are skipped.
        if (!error_.empty() || !key_) {
            return;
        }
        if (!key_->Write(name, value)) {
            error_ = "The value \"" + std::string(name) + "\" of \"" + std::string(path_) +
                     "\" could not be written: " + store_.LastError();
        }
    }

  private:
    platform::RegistryStore& store_;
    // A view of the caller's text, so that text must outlive the writer.
    std::string_view path_;
    std::string& error_;
    std::optional<platform::RegistryKey> key_;
};

void WriteCredentials(const std::optional<CredentialsValues>& credentials,
                      const std::optional<NetworkValues>& network, KeyWriter& key) {
    // Credentials and the network port share one key. The domain name and group are written only
    // with domain authentication on; otherwise their stored values stay.
    if (credentials) {
        key.Put("SenderUsername", credentials->sender_username);
        key.Put("SenderPassword", credentials->sender_password);
        key.Put("EnableDomainAuthentication", Flag(credentials->domain_authentication));
        if (credentials->domain_authentication) {
            key.Put("DomainName", credentials->domain_name);
            key.Put("DomainSecurityGroup", credentials->domain_security_group);
        }
    }
    if (network) {
        key.Put("Server Port", network->server_port);
    }
}

void WriteSmtp(const SmtpValues& smtp, KeyWriter& key) {
    key.Put("Server Address", smtp.server_address);
    key.Put("From Address", smtp.from_address);
    key.Put("MaxRecipientsPerMessage", kMaxRecipientsPerMessage);
    key.Put("Subject Line", smtp.subject_line);
}

// "ServerAddress" and "ServerPort" have no field on the page: they keep what is stored.
void WriteDatabase(const DatabaseValues& database, KeyWriter& key) {
    key.Put("Username", database.username);
    key.Put("Password", database.password);
    // The page's single connection field is written under both "DatabaseName" and
    // "DatabaseConnection".
    key.Put("DatabaseName", database.connection);
    key.Put("DSN", database.dsn);
    key.Put("TableName", database.table_name);
    key.Put("DatabaseConnection", database.connection);
    key.Put("DatabaseType", database.database_type);
}

void WriteTextFile(const TextFileValues& text_file, KeyWriter& key) {
    // CredentialsRequired is turned off even when output is disabled, but turned on only when
    // output is enabled. So disabled output with credentials required leaves the stored flag as it
    // was.
    if (!text_file.credentials_required) {
        key.Put("CredentialsRequired", kOff);
    }
    if (!text_file.enabled) {
        // Unchecked output keeps the stored path and account.
        key.Put("EnableTextFileOutput", kOff);
        return;
    }
    key.Put("EnableTextFileOutput", kOn);
    if (text_file.credentials_required) {
        key.Put("CredentialsRequired", kOn);
    }
    key.Put("FilePath", text_file.file_path);
    key.Put("Domain", text_file.domain);
    key.Put("Username", text_file.username);
    key.Put("Password", text_file.password);
}

void WriteInitiator(const InitiatorSettings& initiator, KeyWriter& key) {
    key.Put("AllowClientDismiss", Flag(initiator.allow_client_dismiss));
    key.Put("JoyButton", initiator.joy_button);
    // Numbers are written as decimal text. A sound of -1 becomes "-1", which ReadInitiatorSettings
    // accepts back.
    key.Put("AlertLevel", std::to_string(initiator.alert_level));
    key.Put("AlertSound", std::to_string(initiator.alert_sound));
    key.Put("AlertMessage", initiator.alert_message);
    key.Put("AlertTime", initiator.alert_time);
    key.Put("Username", initiator.username);
    key.Put("Password", initiator.password);
    key.Put("ServerName1", initiator.server_name);
    key.Put("ServerPort1", initiator.server_port);
}

}  // namespace

std::optional<std::string> CheckPort(std::string_view text) {
    const std::string shown(text);
    if (text.empty()) {
        return std::string("No TCP port is given: enter a number from 1 to 65535.");
    }
    // The five-digit cap keeps stoi from overflowing. "99999" passes this test and is refused by
    // the range test below. "00080" is accepted as port 80.
    if (text.find_first_not_of("0123456789") != std::string_view::npos || text.size() > 5) {
        return "The TCP port \"" + shown + "\" is not a number from 1 to 65535.";
    }
    const int port = std::stoi(shown);
    if (port < 1 || port > 65535) {
        return "The TCP port " + shown + " is outside the range 1 to 65535.";
    }
    return std::nullopt;
}

std::optional<std::string> ValidateSaveRequest(const SaveRequest& request) {
    if (request.network) {
        // The network port is checked before the initiator port, and only the first error is
        // returned.
        if (auto error = CheckPort(request.network->server_port)) {
            return "Network: " + *error;
        }
    }
    if (request.initiator) {
        if (auto error = CheckPort(request.initiator->server_port)) {
            return "Initiator: " + *error;
        }
    }
    return std::nullopt;
}

SaveOutcome SaveAllPages(platform::RegistryStore& store, const SaveRequest& request) {
    if (auto error = ValidateSaveRequest(request)) {
        return {false, *error};
    }
    // Checked before any write, so a store that may only be read gets this message instead of a
    // failed write.
    if (store.ReadOnly()) {
        return {false, "The settings store \"" + store.Path().string() +
                           "\" may only be read by this user."};
    }
    std::string error;
    // Every KeyWriter below writes inside this transaction.
    platform::RegistryStore::Transaction transaction(store);
    if (request.credentials || request.network) {
        KeyWriter key(store, kServerSettingsKey, error);
        WriteCredentials(request.credentials, request.network, key);
    }
    if (request.smtp) {
        KeyWriter key(store, kSmtpSettingsKey, error);
        WriteSmtp(*request.smtp, key);
    }
    if (request.database) {
        KeyWriter key(store, kDatabaseSettingsKey, error);
        WriteDatabase(*request.database, key);
    }
    if (request.text_file) {
        KeyWriter key(store, kTextFileSettingsKey, error);
        WriteTextFile(*request.text_file, key);
    }
    if (request.initiator) {
        KeyWriter key(store, platform::kInitiatorKey, error);
        WriteInitiator(*request.initiator, key);
    }
    if (!error.empty()) {
        return {false, error};  // the transaction rolls back
    }
    // Commit can still fail after every write has succeeded.
    if (!transaction.Commit()) {
        return {false, "The settings store refused to commit the changes: " + store.LastError()};
    }
    return {true, {}};
}

}  // namespace vorna::configurator

// Writing the configurator's pages back to the settings store: only the pages the user
// changed, all of them in one transaction, so a failure leaves the store as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "configurator/initiator_settings.hpp"
#include "platform/registry.hpp"

namespace vorna::configurator {

struct CredentialsValues {
    std::string sender_username;
    std::string sender_password;
    bool domain_authentication = false;
    std::string domain_name;            // written only with domain authentication on
    std::string domain_security_group;  // likewise
};

struct NetworkValues {
    std::string server_port;  // "Server Port" as typed
};

struct SmtpValues {
    std::string server_address;
    std::string from_address;
    std::string subject_line;
};

struct DatabaseValues {
    std::string connection;  // "DatabaseName" and "DatabaseConnection"
    std::string database_type;
    std::string dsn;
    std::string username;
    std::string password;
    std::string table_name;
};

struct TextFileValues {
    bool enabled = false;
    bool credentials_required = false;
    std::string file_path;  // these four written only with the output enabled
    std::string domain;
    std::string username;
    std::string password;
};

// One optional value per page: present when that page was changed.
struct SaveRequest {
    std::optional<CredentialsValues> credentials;
    std::optional<NetworkValues> network;
    std::optional<SmtpValues> smtp;
    std::optional<DatabaseValues> database;
    std::optional<TextFileValues> text_file;
    std::optional<InitiatorSettings> initiator;

    bool Empty() const {
        return !credentials && !network && !smtp && !database && !text_file && !initiator;
    }
};

// A TCP port is a decimal number from 1 to 65535; nullopt when `text` is one, else why
// not (for the person who typed it).
std::optional<std::string> CheckPort(std::string_view text);

// The first reason the request cannot be saved as it stands; nullopt when it can.
std::optional<std::string> ValidateSaveRequest(const SaveRequest& request);

struct SaveOutcome {
    bool saved = false;
    std::string error;  // why not, for the person saving
};

// Writes the changed pages in one transaction and commits it; on any failure (a key
// missing, a store that may only be read, a refused write or commit) nothing is written.
// Never creates a key. Blocking: it may wait on another process's lock.
SaveOutcome SaveAllPages(platform::RegistryStore& store, const SaveRequest& request);

}  // namespace vorna::configurator

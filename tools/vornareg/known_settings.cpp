/*
 * Decides whether writing a key or value under the product's key would store something no program
 * reads or can parse. It compares the path, ignoring case, against a fixed table of known keys,
 * each with its value names and the kind of data each holds. Keys outside the product's key and
 * everything below the free lists pass unchecked. A known value's data is then checked against its
 * kind.
 */
#include "tools/vornareg/known_settings.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

#include "common/ascii_case.hpp"
#include "tools/vornareg/key_path.hpp"

namespace vorna::vornareg {

namespace {

// ListenPort: 0 lets the kernel choose the port the server listens on.
enum class Kind { Text, Number, Flag, Port, ListenPort };

struct Setting {
    std::string_view name;
    Kind kind;
};

struct KnownKey {
    std::string_view path;  // below the root, as the store spells it
    std::vector<Setting> values;
};

// The client's server list: "ServerName1"/"ServerPort1" up to the sixteenth.
std::vector<Setting> ClientValues() {
    // Static because each Setting keeps only a string_view of its name, and these views must stay
    // valid after ClientValues returns.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (int i = 1; i <= 16; ++i) {
            list.push_back("ServerName" + std::to_string(i));
            list.push_back("ServerPort" + std::to_string(i));
        }
        return list;
    }();
    std::vector<Setting> values;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The list alternates name and port, so even indexes are the text names and odd ones the
        // ports: index 0 is "ServerName1" (Text) and index 1 is "ServerPort1" (Port).
        values.push_back({names[i], i % 2 == 0 ? Kind::Text : Kind::Port});
    }
    values.push_back({"GUID", Kind::Text});
    values.push_back({"ServerFingerprint", Kind::Text});
    values.push_back({"ServerCAFile", Kind::Text});
    values.push_back({"EnrolToken", Kind::Text});
    return values;
}

// The first entry must stay the product's own top key, because CheckSetting takes it as the prefix
// that decides whether a path is checked at all. An entry with an empty value list holds only
// subkeys, and any value name there is refused.
const std::vector<KnownKey>& KnownKeys() {
    static const std::vector<KnownKey> keys = {
        {"Software\\Tarvel Software\\VORNA", {}},
        {"Software\\Tarvel Software\\VORNA\\Server",
         {{"Server Port", Kind::ListenPort},
          {"Debug", Kind::Number},
          {"SenderUsername", Kind::Text},
          {"SenderPassword", Kind::Text},
          {"TCP TickleTime", Kind::Number},
          {"EnableDomainAuthentication", Kind::Flag},
          {"DomainSecurityGroup", Kind::Text},
          {"DomainName", Kind::Text},
          {"AllowPlaintext", Kind::Flag},
          {"TLSCertificateFile", Kind::Text},
          {"TLSKeyFile", Kind::Text},
          {"EnrolmentPolicy", Kind::Text},
          {"ClusterUrl", Kind::Text},
          {"ClusterNode", Kind::Text},
          {"WebEnabled", Kind::Flag},
          {"WebPort", Kind::ListenPort},
          {"WebRateLimit", Kind::Number}}},
        {"Software\\Tarvel Software\\VORNA\\Server\\Database",
         {{"Password", Kind::Text},
          {"Username", Kind::Text},
          {"TableName", Kind::Text},
          {"DatabaseName", Kind::Text},
          {"ServerAddress", Kind::Text},
          {"ServerPort", Kind::Number},
          {"DSN", Kind::Text},
          {"DatabaseType", Kind::Text},
          {"DatabaseConnection", Kind::Text}}},
        {"Software\\Tarvel Software\\VORNA\\Server\\SMTP",
         {{"Server Address", Kind::Text},
          {"From Address", Kind::Text},
          {"Subject Line", Kind::Text},
          {"MaxRecipientsPerMessage", Kind::Number}}},
        {"Software\\Tarvel Software\\VORNA\\Server\\TextFile",
         {{"EnableTextFileOutput", Kind::Flag},
          {"CredentialsRequired", Kind::Flag},
          {"FilePath", Kind::Text},
          {"Domain", Kind::Text},
          {"Username", Kind::Text},
          {"Password", Kind::Text}}},
        {"Software\\Tarvel Software\\VORNA\\Client", ClientValues()},
        {"Software\\Tarvel Software\\VORNA\\Initiator", {}},
        {"Software\\Tarvel Software\\VORNA\\Initiator\\1",
         {{"AllowClientDismiss", Kind::Flag},
          {"JoyButton", Kind::Text},
          {"AlertLevel", Kind::Number},
          {"AlertSound", Kind::Number},
          {"AlertMessage", Kind::Text},
          {"AlertTime", Kind::Text},
          {"Username", Kind::Text},
          {"Password", Kind::Text},
          {"ServerName1", Kind::Text},
          {"ServerPort1", Kind::Port}}},
    };
    return keys;
}

// The lists whose keys are names a manager chose.
constexpr std::array<std::string_view, 7> kFreeLists = {
    "Software\\Tarvel Software\\VORNA\\Server\\PendingClients",  // keys: GUIDs
    "Software\\Tarvel Software\\VORNA\\Server\\EnrolTokens",
    "Software\\Tarvel Software\\VORNA\\Server\\ApiTokens",  // values: token names
    "Software\\Tarvel Software\\VORNA\\Server\\Zones",
    "Software\\Tarvel Software\\VORNA\\Server\\Subnets",
    "Software\\Tarvel Software\\VORNA\\Server\\Messages",
    "Software\\Tarvel Software\\VORNA\\Server\\Clients",
};

// Whether `path` is `prefix` or lies below it.
bool Within(std::string_view path, std::string_view prefix) {
    // The separator test keeps a sibling with a longer name from matching: with prefix "A\B", the
    // path "A\BC" fails because the character after the prefix is 'C', while "A\B\C" and "A\B"
    // match.
    return StartsWithIgnoreCase(path, prefix) &&
           (path.size() == prefix.size() || path[prefix.size()] == '\\');
}

std::optional<std::string> CheckData(const Setting& setting, std::string_view data) {
    // One trailing NUL is ignored, so "80" followed by a NUL is checked as "80".
    if (!data.empty() && data.back() == '\0') {
        data.remove_suffix(1);
    }
    // Empty data of any kind passes, and so does any text value.
    if (setting.kind == Kind::Text || data.empty()) {
        return std::nullopt;  // empty keeps the default
    }
    long long number = 0;
    // The number counts only if from_chars reads all of the data: "80x", " 80" and "+80" are not
    // decimal, and a value beyond long long gives an error, so it is not decimal either.
    const auto [end, error] = std::from_chars(data.data(), data.data() + data.size(), number);
    const bool decimal = error == std::errc() && end == data.data() + data.size();
    const std::string quoted = "\"" + std::string(setting.name) + "\"";
    switch (setting.kind) {
        case Kind::Port:
            if (!decimal || number < 1 || number > 65535) {
                return quoted + " must be a port number from 1 to 65535";
            }
            break;
        case Kind::ListenPort:
            if (!decimal || number < 0 || number > 65535) {
                return quoted + " must be a port number from 0 (any free port) to 65535";
            }
            break;
        case Kind::Flag:
            // Compared as text, not as a number, so "01" and "1 " are refused.
            if (data != "0" && data != "1") {
                return quoted + " must be 1 (on) or 0 (off)";
            }
            break;
        case Kind::Number:
            if (!decimal) {
                return quoted + " must be a decimal number";
            }
            break;
        case Kind::Text:
            break;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> CheckSetting(const std::vector<std::string>& key_names,
                                        const std::optional<std::string>& value_name,
                                        std::string_view data) {
    const std::string path = JoinKeyPath(key_names);
    // The root itself joins to "", which lies outside this prefix, so the root and unrelated keys
    // return nullopt here.
    const std::string_view product = KnownKeys().front().path;
    if (!Within(path, product)) {
        return std::nullopt;
    }
    // Everything at or below a free list is accepted, whatever its key or value names.
    for (std::string_view list : kFreeLists) {
        if (Within(path, list)) {
            return std::nullopt;
        }
    }
    const auto key =
        std::find_if(KnownKeys().begin(), KnownKeys().end(),
                     [&](const KnownKey& known) { return EqualsIgnoreCase(known.path, path); });
    // The key lies under the product's key but is in neither the table nor a free list, so even
    // creating it is refused.
    if (key == KnownKeys().end()) {
        return "no VORNA program reads the key " + DisplayKeyPath(key_names);
    }
    // With no value name only the key's existence was asked about, and it is known.
    if (!value_name) {
        return std::nullopt;
    }
    const auto setting = std::find_if(
        key->values.begin(), key->values.end(),
        [&](const Setting& known) { return EqualsIgnoreCase(known.name, *value_name); });
    if (setting == key->values.end()) {
        // Collects the key's known value names, quoted and comma-separated, for the message; when
        // it stays empty, the key holds only subkeys.
        std::string known;
        for (const Setting& s : key->values) {
            known += known.empty() ? "" : ", ";
            known += "\"" + std::string(s.name) + "\"";
        }
        return "no VORNA program reads a value \"" + *value_name + "\" in " +
               DisplayKeyPath(key_names) +
               (known.empty() ? std::string(" (it holds only subkeys)") : "; known: " + known);
    }
    return CheckData(*setting, data);
}

}  // namespace vorna::vornareg

/*
 * Reads the text export format back into a list of keys with their values and line numbers, then
 * writes that list into a store. ParseExport goes line by line, checking the header first and
 * handing key and value lines to ParseKeyLine and ParseValueLine. It stops at the first bad line
 * and reports that line's number. ApplyImport runs in one store transaction: with replace it first
 * empties every listed key that exists, then creates each key and writes its values, committing
 * only if every step succeeded.
 */
#include "tools/vornareg/import_reader.hpp"

#include "tools/vornareg/export_writer.hpp"
#include "tools/vornareg/key_path.hpp"
#include "tools/vornareg/text_escape.hpp"

namespace vorna::vornareg {

namespace {

// Strips spaces and tabs at both ends and CRs at the end, so files with CRLF line ends parse like
// LF ones.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// "[path]": the names below the root, or the reason it is not a key line.
std::optional<std::vector<std::string>> ParseKeyLine(std::string_view line, std::string& error) {
    // The caller has already seen the '['; this checks for the ']' and for room for both brackets.
    if (line.size() < 2 || line.back() != ']') {
        error = "a key line must end with ']'";
        return std::nullopt;
    }
    std::string_view path = line.substr(1, line.size() - 2);
    if (path.empty()) {
        error = "empty key path (the root is [" + std::string(kRootName) + "])";
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (true) {
        // Splits on raw backslashes before decoding, so a backslash can only separate names; a
        // backslash that appears after decoding is refused below.
        const auto end = path.find('\\');
        const auto encoded = path.substr(0, end);
        // An empty piece comes from a leading or trailing backslash or two backslashes in a row.
        if (encoded.empty()) {
            error = "empty key name in the path";
            return std::nullopt;
        }
        auto name = DecodeKeyName(encoded, error);
        if (!name) {
            return std::nullopt;
        }
        if (name->find('\\') != std::string::npos) {
            error = "a key name cannot hold a backslash";
            return std::nullopt;
        }
        if (name->size() > platform::kMaxKeyNameLength) {
            error = "key name longer than " + std::to_string(platform::kMaxKeyNameLength) +
                    " characters";
            return std::nullopt;
        }
        names.push_back(std::move(*name));
        if (end == std::string_view::npos) {
            break;
        }
        path.remove_prefix(end + 1);
    }
    // The loop always adds at least one name, so front() exists; dropping a leading root name
    // turns the root's own line into an empty list, which stands for the root itself.
    if (IsRootName(names.front())) {
        names.erase(names.begin());
    }
    // Depth is counted after the root name is dropped.
    if (names.size() > platform::kMaxKeyDepth) {
        error = "key path deeper than " + std::to_string(platform::kMaxKeyDepth) + " levels";
        return std::nullopt;
    }
    return names;
}

// "name"="data", or the reason it is not a value line.
std::optional<ImportedValue> ParseValueLine(std::string_view line, std::string& error) {
    // ReadQuoted advances pos past each quoted string, so '=' must follow the name's closing quote
    // directly, and the data's closing quote must end the trimmed line.
    std::size_t pos = 0;
    auto name = ReadQuoted(line, pos, error);
    if (!name) {
        error = "value name: " + error;
        return std::nullopt;
    }
    if (pos >= line.size() || line[pos] != '=') {
        error = "expected '=' after the value name";
        return std::nullopt;
    }
    ++pos;
    auto data = ReadQuoted(line, pos, error);
    if (!data) {
        error = "value data: " + error;
        return std::nullopt;
    }
    if (pos != line.size()) {
        error = "unexpected text after the value data";
        return std::nullopt;
    }
    if (name->size() > platform::kMaxValueNameLength) {
        error = "value name longer than " + std::to_string(platform::kMaxValueNameLength) +
                " characters";
        return std::nullopt;
    }
    return ImportedValue{std::move(*name), std::move(*data), 0};
}

}  // namespace

std::variant<std::vector<ImportedKey>, ImportError> ParseExport(std::string_view text) {
    std::vector<ImportedKey> keys;
    std::size_t number = 0;
    while (!text.empty() || number == 0) {
        ++number;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line need not end in '\n'; a final newline leaves text empty and ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (number == 1) {
            if (line.starts_with("\xEF\xBB\xBF")) {  // a byte-order mark from an editor
                line.remove_prefix(3);
            }
            if (Trim(line) != kExportHeader) {
                return ImportError{number,
                                   "not a VORNA registry export: the first line must be \"" +
                                       std::string(kExportHeader) + "\""};
            }
            continue;
        }
        // Numbers are 1-based and count every line, blank and comment lines included, so errors
        // point at the file's own lines.
        line = Trim(line);
        if (line.empty() || line.front() == ';') {
            continue;
        }
        std::string error;
        if (line.front() == '[') {
            auto names = ParseKeyLine(line, error);
            if (!names) {
                return ImportError{number, error};
            }
            // A key listed twice gives two entries, and both are applied in order.
            keys.push_back(ImportedKey{std::move(*names), number, {}});
        } else if (line.front() == '"') {
            // Values belong to the most recent key line, so a value before any key line is an
            // error.
            if (keys.empty()) {
                return ImportError{number, "a value must follow a [key] line"};
            }
            auto value = ParseValueLine(line, error);
            if (!value) {
                return ImportError{number, error};
            }
            value->line = number;
            keys.back().values.push_back(std::move(*value));
        } else {
            return ImportError{number, "expected a [key] line or a \"name\"=\"data\" line"};
        }
    }
    return keys;
}

std::optional<ImportError> ApplyImport(platform::RegistryStore& store,
                                       const std::vector<ImportedKey>& keys, bool replace) {
    // All changes go through this transaction; every early return below skips Commit.
    platform::RegistryStore::Transaction transaction(store);
    // Every listed key is emptied before any value is written. A key emptied as a parent, or on
    // its second listing, therefore cannot wipe values this import has just written.
    for (const auto& imported : replace ? keys : std::vector<ImportedKey>{}) {
        auto key = store.OpenKey(JoinKeyPath(imported.names), platform::RegistryAccess::All);
        // OpenKey is still called for an empty name list, but the root is used instead.
        if (imported.names.empty()) {
            key = store.Root();
        }
        if (!key) {
            continue;  // nothing there to empty
        }
        // Starts false without full access; && stops at the first failed delete, so later deletes
        // are not tried.
        bool emptied = key->Access() == platform::RegistryAccess::All;
        for (const auto& value : key->Values()) {
            emptied = emptied && key->DeleteValue(value.name);
        }
        for (const auto& subkey : key->SubkeyNames()) {
            emptied = emptied && platform::DeleteKeyTree(*key, subkey);
        }
        if (!emptied) {
            return ImportError{imported.line, "cannot empty key " + DisplayKeyPath(imported.names) +
                                                  ": " + store.LastError()};
        }
    }
    // Creates or opens each key, or uses the root for an empty list, and needs full access to
    // write. Values go in file order, so a later line with the same name wins.
    for (const auto& imported : keys) {
        auto key = imported.names.empty() ? std::optional<platform::RegistryKey>(store.Root())
                                          : store.CreateKey(JoinKeyPath(imported.names));
        if (!key || key->Access() != platform::RegistryAccess::All) {
            return ImportError{
                imported.line,
                "cannot create key " + DisplayKeyPath(imported.names) + ": " + store.LastError()};
        }
        for (const auto& value : imported.values) {
            if (!key->Write(value.name, value.data)) {
                return ImportError{value.line, "cannot write value \"" + EscapeText(value.name) +
                                                   "\": " + store.LastError()};
            }
        }
    }
    if (!transaction.Commit()) {
        return ImportError{0, "cannot save the import: " + store.LastError()};
    }
    return std::nullopt;
}

}  // namespace vorna::vornareg

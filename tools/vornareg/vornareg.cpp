#include "tools/vornareg/vornareg.hpp"

#include <iostream>
#include <iterator>
#include <memory>

#include "platform/registry.hpp"
#include "tools/vornareg/command_line.hpp"
#include "tools/vornareg/export_writer.hpp"
#include "tools/vornareg/import_reader.hpp"
#include "tools/vornareg/key_path.hpp"
#include "tools/vornareg/text_escape.hpp"

namespace vorna::vornareg {

namespace {

using platform::RegistryAccess;
using platform::RegistryKey;
using platform::RegistryStore;

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;

struct OpenedKey {
    RegistryKey key;
    std::vector<std::string> names;  // as stored, case kept
};

// Opens the key step by step so that its path can be shown as the store spells it.
std::optional<OpenedKey> OpenStored(RegistryStore& store, const std::vector<std::string>& names,
                                    RegistryAccess access) {
    OpenedKey opened{store.Root(access), {}};
    for (const auto& name : names) {
        auto next = opened.key.OpenSubkey(name, access);
        if (!next) {
            return std::nullopt;
        }
        opened.names.push_back(next->Name());
        opened.key = std::move(*next);
    }
    return opened;
}

class Commands {
  public:
    Commands(RegistryStore& store, std::istream& in, std::ostream& out, std::ostream& err)
        : store_(store), in_(in), out_(out), err_(err) {}

    int Query(const std::vector<std::string>& names, const std::optional<std::string>& value) {
        // One picture for the key and its values, without holding up any writer.
        RegistryStore::ReadTransaction snapshot(store_);
        auto opened = OpenStored(store_, names, RegistryAccess::Read);
        if (!opened) {
            return KeyNotFound(names);
        }
        if (value) {
            auto data = opened->key.Read(*value);
            if (!data) {
                return ValueNotFound(*value, opened->names);
            }
            out_ << *data;  // exactly, for scripts
            return kSuccess;
        }
        out_ << DisplayKeyPath(opened->names) << '\n';
        for (const auto& v : opened->key.Values()) {
            std::string_view data = v.data;
            if (!data.empty() && data.back() == '\0') {
                data.remove_suffix(1);
            }
            out_ << "    " << (v.name.empty() ? "(Default)" : EscapeText(v.name))
                 << "    REG_SZ    " << EscapeText(data) << '\n';
        }
        out_ << '\n';
        auto path = opened->names;
        for (const auto& subkey : opened->key.SubkeyNames()) {
            path.push_back(subkey);
            out_ << DisplayKeyPath(path) << '\n';
            path.pop_back();
        }
        return kSuccess;
    }

    int Add(const std::vector<std::string>& names, const std::optional<std::string>& value,
            const std::optional<std::string>& data) {
        if (store_.ReadOnly()) {
            return ReadOnly();
        }
        for (const auto& name : names) {
            if (name.size() > platform::kMaxKeyNameLength) {
                return Fail("key name longer than " + std::to_string(platform::kMaxKeyNameLength) +
                            " characters: " + EscapeText(name));
            }
        }
        if (names.size() > platform::kMaxKeyDepth) {
            return Fail("key path deeper than " + std::to_string(platform::kMaxKeyDepth) +
                        " levels");
        }
        if (value && value->size() > platform::kMaxValueNameLength) {
            return Fail("value name longer than " + std::to_string(platform::kMaxValueNameLength) +
                        " characters");
        }
        auto key = names.empty() ? std::optional<RegistryKey>(store_.Root())
                                 : store_.CreateKey(JoinKeyPath(names));
        if (!key) {
            return Fail("cannot create key " + DisplayKeyPath(names) + Reason());
        }
        if (value && !key->Write(*value, *data)) {
            return Fail("cannot write value " + EscapeText(*value) + Reason());
        }
        return kSuccess;
    }

    int Delete(const std::vector<std::string>& names, const std::optional<std::string>& value) {
        if (!value && names.empty()) {
            err_ << "vornareg: the root key cannot be deleted\n";
            return kUsage;
        }
        if (store_.ReadOnly()) {
            return ReadOnly();
        }
        auto opened = OpenStored(store_, names, RegistryAccess::All);
        if (!opened) {
            return KeyNotFound(names);
        }
        if (value) {
            if (!opened->key.QuerySize(*value)) {
                return ValueNotFound(*value, opened->names);
            }
            if (!opened->key.DeleteValue(*value)) {
                return Fail("cannot delete value " + EscapeText(*value) + Reason());
            }
            return kSuccess;
        }
        const std::vector<std::string> parent_names(names.begin(), names.end() - 1);
        auto parent = store_.OpenKey(JoinKeyPath(parent_names), RegistryAccess::All);
        if (!parent || !platform::DeleteKeyTree(*parent, names.back())) {
            return Fail("cannot delete key " + DisplayKeyPath(opened->names) + Reason());
        }
        return kSuccess;
    }

    int Export(const std::vector<std::string>& names) {
        // Held for the whole export, so that it is one consistent picture of the store;
        // a read transaction, so that the server's writes go on meanwhile.
        RegistryStore::ReadTransaction snapshot(store_);
        auto opened = OpenStored(store_, names, RegistryAccess::Read);
        if (!opened) {
            return KeyNotFound(names);
        }
        WriteExport(opened->key, opened->names, out_);
        out_.flush();
        if (!out_) {
            return Fail("cannot write the export");
        }
        return kSuccess;
    }

    int Import() {
        if (store_.ReadOnly()) {
            return ReadOnly();
        }
        const std::string text{std::istreambuf_iterator<char>(in_),
                               std::istreambuf_iterator<char>()};
        auto parsed = ParseExport(text);
        if (auto* error = std::get_if<ImportError>(&parsed)) {
            return ImportFailed(*error);
        }
        if (auto error = ApplyImport(store_, std::get<std::vector<ImportedKey>>(parsed))) {
            return ImportFailed(*error);
        }
        return kSuccess;
    }

  private:
    int Fail(const std::string& message) {
        err_ << "vornareg: " << message << '\n';
        return kFailure;
    }

    int KeyNotFound(const std::vector<std::string>& names) {
        return Fail("key not found: " + DisplayKeyPath(names));
    }

    int ValueNotFound(const std::string& value, const std::vector<std::string>& names) {
        return Fail("value not found: " + EscapeText(value) + " in " + DisplayKeyPath(names));
    }

    int ReadOnly() { return Fail("the store may only be read: " + store_.Path().string()); }

    int ImportFailed(const ImportError& error) {
        return Fail((error.line > 0 ? "line " + std::to_string(error.line) + ": " : "") +
                    error.message + " (nothing was imported)");
    }

    std::string Reason() const {
        const auto reason = store_.LastError();
        return reason.empty() ? std::string() : ": " + reason;
    }

    RegistryStore& store_;
    std::istream& in_;
    std::ostream& out_;
    std::ostream& err_;
};

}  // namespace

int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err) {
    auto parsed = ParseCommandLine(args);
    if (auto* usage = std::get_if<UsageError>(&parsed)) {
        if (args.empty()) {
            err << UsageText();
        } else {
            err << "vornareg: " << usage->message << "\nTry 'vornareg --help'.\n";
        }
        return kUsage;
    }
    const auto& command = std::get<Command>(parsed);
    if (command.kind == CommandKind::Help) {
        out << UsageText();
        return kSuccess;
    }

    std::shared_ptr<RegistryStore> store;
    try {
        store = RegistryStore::Open(command.store ? std::filesystem::path(*command.store)
                                                  : RegistryStore::DefaultPath());
    } catch (const platform::RegistryError& error) {
        err << "vornareg: cannot open the store " << error.what() << '\n';
        return kFailure;
    }

    Commands commands(*store, in, out, err);
    const auto names = KeyPathNames(command.key.value_or(""));
    switch (command.kind) {
        case CommandKind::Query:
            return commands.Query(names, command.value_name);
        case CommandKind::Add:
            return commands.Add(names, command.value_name, command.data);
        case CommandKind::Delete:
            return commands.Delete(names, command.value_name);
        case CommandKind::Export:
            return commands.Export(names);
        case CommandKind::Import:
            return commands.Import();
        case CommandKind::Help:
            break;
    }
    return kSuccess;
}

}  // namespace vorna::vornareg

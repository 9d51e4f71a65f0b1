/*
 * Carries out one vornareg command against the settings store and returns its exit status. Run
 * parses the arguments, opens the store, turns the key argument into root-relative names and
 * dispatches to Commands. Commands holds the store, the streams and the force flag. Query and
 * Export read inside one read transaction. Add and Import check names against the known settings
 * before anything is written, unless forced. All messages go to the error stream with a "vornareg:
 * " prefix: 1 means something was not found or the store failed, and 2 means a usage problem.
 */
#include "tools/vornareg/vornareg.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include "platform/environment.hpp"
#include "platform/owner_only_file.hpp"
#include "platform/registry.hpp"
#include "tools/vornareg/command_line.hpp"
#include "tools/vornareg/export_writer.hpp"
#include "tools/vornareg/import_reader.hpp"
#include "tools/vornareg/key_path.hpp"
#include "tools/vornareg/known_settings.hpp"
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
    // With no names this returns the root and an empty name list. Each step replaces the held key
    // with its subkey, so only the deepest key stays open.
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

// Each public method carries out one command and returns its exit status, and the private helpers
// report errors through err_.
class Commands {
  public:
    Commands(RegistryStore& store, std::istream& in, std::ostream& out, std::ostream& err,
             bool force)
        : store_(store), in_(in), out_(out), err_(err), force_(force) {}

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
            // A stored string may end in one NUL, which the listing leaves out. Query with a value
            // name, above, still prints the data exactly.
            if (!data.empty() && data.back() == '\0') {
                data.remove_suffix(1);
            }
            // The empty value name is shown as "(Default)". Names and data are escaped, so control
            // bytes cannot break the one-line-per-value layout.
            out_ << "    " << (v.name.empty() ? "(Default)" : EscapeText(v.name))
                 << "    REG_SZ    " << EscapeText(data) << '\n';
        }
        out_ << '\n';
        // A copy of the stored names, so that each subkey's line shows the full path as the store
        // spells it.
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
        // The limits are checked before the known-settings check, so an overlong name is refused
        // with exit 1 before any creation is tried.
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
        if (auto problem = Check(names, value, data.value_or(""))) {
            return *problem;
        }
        // The root is used directly, since joining no names gives "" and only named keys are
        // created.
        auto key = names.empty() ? std::optional<RegistryKey>(store_.Root())
                                 : store_.CreateKey(JoinKeyPath(names));
        if (!key) {
            return Fail("cannot create key " + DisplayKeyPath(names) + Reason());
        }
        // data is dereferenced whenever a value name is given, so the two must come together. With
        // no value name, only the key is created.
        if (value && !key->Write(*value, *data)) {
            return Fail("cannot write value " + EscapeText(*value) + Reason());
        }
        return kSuccess;
    }

    int Delete(const std::vector<std::string>& names, const std::optional<std::string>& value) {
        // Refused as a usage error before the read-only check, so deleting the root gives 2 even
        // on a read-only store.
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
            // Probing the size first tells a missing value (reported as not found) apart from a
            // failed delete (reported with the store's reason).
            if (!opened->key.QuerySize(*value)) {
                return ValueNotFound(*value, opened->names);
            }
            if (!opened->key.DeleteValue(*value)) {
                return Fail("cannot delete value " + EscapeText(*value) + Reason());
            }
            return kSuccess;
        }
        // names is not empty here because the root case returned earlier. The tree is deleted from
        // its parent, reached by the typed path: for A\B\C the parent is A\B and the subkey C.
        const std::vector<std::string> parent_names(names.begin(), names.end() - 1);
        auto parent = store_.OpenKey(JoinKeyPath(parent_names), RegistryAccess::All);
        if (!parent || !platform::DeleteKeyTree(*parent, names.back())) {
            return Fail("cannot delete key " + DisplayKeyPath(opened->names) + Reason());
        }
        return kSuccess;
    }

    int Export(const std::vector<std::string>& names, const std::optional<std::string>& file) {
        // Held for the whole export, so that it is one consistent picture of the store;
        // a read transaction, so that the server's writes go on meanwhile.
        RegistryStore::ReadTransaction snapshot(store_);
        auto opened = OpenStored(store_, names, RegistryAccess::Read);
        if (!opened) {
            return KeyNotFound(names);
        }
        if (!file) {
            // Only standard output gets the warning: with a named file, the file is created
            // readable by its owner alone.
            WarnIfOthersMayRead();
            WriteExport(opened->key, opened->names, out_);
            out_.flush();
            return out_ ? kSuccess : Fail("cannot write the export");
        }
        // The export holds the passwords: its file is the owner's alone from the start.
        if (const std::error_code error = platform::CreateOwnerOnlyFile(*file)) {
            return Fail("cannot create " + *file + ": " + error.message());
        }
        // Opened in binary mode so that the written bytes reach the file unchanged. The stream
        // state after flush covers both failed opening and failed writing.
        std::ofstream exported(*file, std::ios::binary | std::ios::trunc);
        WriteExport(opened->key, opened->names, exported);
        exported.flush();
        return exported ? kSuccess : Fail("cannot write the export to " + *file);
    }

    int Backup(const std::string& file) {
        if (auto error = store_.BackupTo(file)) {
            return Fail("backup failed: " + *error);
        }
        return kSuccess;
    }

    int Import(bool replace) {
        if (store_.ReadOnly()) {
            return ReadOnly();
        }
        // Reads all of the input before parsing, since ParseExport checks the whole text before
        // ApplyImport writes any of it.
        const std::string text{std::istreambuf_iterator<char>(in_),
                               std::istreambuf_iterator<char>()};
        auto parsed = ParseExport(text);
        if (auto* error = std::get_if<ImportError>(&parsed)) {
            return ImportFailed(*error);
        }
        const auto& keys = std::get<std::vector<ImportedKey>>(parsed);
        // Every key and value is checked before ApplyImport runs, so one refused setting stops the
        // import with its line number and nothing written. A key is checked with no value name so
        // that an unknown key is caught even when it holds no values.
        for (const auto& key : keys) {
            if (auto problem = force_ ? std::nullopt : CheckSetting(key.names, std::nullopt, "")) {
                return ImportFailed({key.line, *problem + " (--force imports it anyway)"});
            }
            for (const auto& value : key.values) {
                if (auto problem =
                        force_ ? std::nullopt : CheckSetting(key.names, value.name, value.data)) {
                    return ImportFailed({value.line, *problem + " (--force imports it anyway)"});
                }
            }
        }
        if (auto error = ApplyImport(store_, keys, replace)) {
            return ImportFailed(*error);
        }
        return kSuccess;
    }

  private:
    // The usage error for a setting no program would read as written; nullopt to go on.
    std::optional<int> Check(const std::vector<std::string>& names,
                             const std::optional<std::string>& value, std::string_view data) {
        // With force_ nothing is checked. Otherwise a refused setting is reported here and gives
        // exit 2, and the caller writes nothing.
        if (force_) {
            return std::nullopt;
        }
        if (auto problem = CheckSetting(names, value, data)) {
            err_ << "vornareg: " << *problem << "; nothing was written (--force writes it "
                 << "anyway)\n";
            return kUsage;
        }
        return std::nullopt;
    }

    // An export on standard output into a file others may read gives away passwords.
    void WarnIfOthersMayRead() {
        struct stat status {};
        // Warns only when out_ is the process's real standard output, redirected to a regular file
        // with a group or other read bit. Pipes, terminals and other streams get no warning.
        if (&out_ == &std::cout && fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode) &&
            (status.st_mode & (S_IRGRP | S_IROTH)) != 0) {
            err_ << "vornareg: warning: the export holds passwords and goes to a file others "
                    "may read; chmod 600 it, or give the file to export (vornareg export KEY "
                    "FILE)\n";
        }
    }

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
        // A line of 0 blames no line, so the "line N: " prefix is left out.
        return Fail((error.line > 0 ? "line " + std::to_string(error.line) + ": " : "") +
                    error.message + " (nothing was imported)");
    }

    std::string Reason() const {
        const auto reason = store_.LastError();
        // Empty when the store gave no reason, so messages then end without a dangling colon.
        return reason.empty() ? std::string() : ": " + reason;
    }

    RegistryStore& store_;
    std::istream& in_;
    std::ostream& out_;
    std::ostream& err_;
    bool force_;
};

}  // namespace

int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err) {
    auto parsed = ParseCommandLine(args);
    if (auto* usage = std::get_if<UsageError>(&parsed)) {
        // With no arguments at all the full usage text is printed, and otherwise only the parser's
        // message and a pointer to --help.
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
        // An explicit store path wins, and otherwise the store's default path is used. A failure
        // to open comes as an exception and gives exit 1.
        store = RegistryStore::Open(command.store ? std::filesystem::path(*command.store)
                                                  : RegistryStore::DefaultPath());
    } catch (const platform::RegistryError& error) {
        err << "vornareg: cannot open the store " << error.what() << '\n';
        return kFailure;
    }

    // An ordinary user's own store is said: its keys show under the same root name as
    // the machine's.
    if (!command.store && !platform::GetEnv("VORNA_STORE") &&
        store->Path() != RegistryStore::SystemPath()) {
        // Shown only when the store was chosen by default, not by the command line or VORNA_STORE,
        // and is not the system store, so that the root name is not taken for the machine's store.
        err << "vornareg: store: " << store->Path().string() << " (not the system store "
            << RegistryStore::SystemPath().string() << ")\n";
    }
    Commands commands(*store, in, out, err, command.force);
    // A missing key argument becomes "", which gives no names and so the root.
    const auto names = KeyPathNames(command.key.value_or(""));
    switch (command.kind) {
        case CommandKind::Query:
            return commands.Query(names, command.value_name);
        case CommandKind::Add:
            return commands.Add(names, command.value_name, command.data);
        case CommandKind::Delete:
            return commands.Delete(names, command.value_name);
        case CommandKind::Export:
            return commands.Export(names, command.file);
        case CommandKind::Import:
            return commands.Import(command.replace);
        case CommandKind::Backup:
            return commands.Backup(*command.file);
        case CommandKind::Help:
            break;
    }
    return kSuccess;
}

}  // namespace vorna::vornareg

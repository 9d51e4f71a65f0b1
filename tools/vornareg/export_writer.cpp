#include "tools/vornareg/export_writer.hpp"

#include <ostream>

#include "tools/vornareg/key_path.hpp"
#include "tools/vornareg/text_escape.hpp"

namespace vorna::vornareg {

namespace {

void WriteKey(const platform::RegistryKey& key, std::vector<std::string>& names,
              std::ostream& out) {
    const auto values = key.Values();
    if (!names.empty() || !values.empty()) {
        out << '\n' << '[' << ExportKeyPath(names) << "]\n";
        for (const auto& value : values) {
            out << '"' << EscapeText(value.name) << "\"=\"" << EscapeText(value.data) << "\"\n";
        }
    }
    for (const auto& name : key.SubkeyNames()) {
        // A key deleted meanwhile by someone else is simply not there any more.
        if (auto subkey = key.OpenSubkey(name, platform::RegistryAccess::Read)) {
            names.push_back(subkey->Name());
            WriteKey(*subkey, names, out);
            names.pop_back();
        }
    }
}

}  // namespace

std::string ExportKeyPath(const std::vector<std::string>& names) {
    // A first name that reads like the root's own name keeps it from being dropped.
    std::string path = names.empty() || IsRootName(names.front()) ? std::string(kRootName) : "";
    for (const auto& name : names) {
        if (!path.empty()) {
            path += '\\';
        }
        path += EncodeKeyName(name);
    }
    return path;
}

void WriteExport(const platform::RegistryKey& key, const std::vector<std::string>& names,
                 std::ostream& out) {
    out << kExportHeader << '\n';
    std::vector<std::string> path = names;
    WriteKey(key, path, out);
}

}  // namespace vorna::vornareg

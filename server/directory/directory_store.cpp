/*
 * Holds the key-name rules, the case-blind name comparison and the full-access list open that the
 * directory routines share. OpenDirectoryKey traces the path and raises the registry notice when
 * the open fails, so callers only test the optional.
 */
#include "server/directory/directory_store.hpp"

#include "common/ascii_case.hpp"
#include "common/server_settings.hpp"

namespace vorna::server {

bool IsKeyName(std::string_view name) {
    return !name.empty() && name.find('\\') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool SameKeyName(std::string_view a, std::string_view b) {
    return EqualsIgnoreCase(a, b);
}

void ShowRegistryErrorNotice(platform::Notifier& notifier) {
    vorna::ShowRegistryError(notifier);
}

std::optional<platform::RegistryKey> OpenDirectoryKey(const DirectoryContext& context,
                                                      std::string_view path) {
    auto key = context.store.OpenKey(path, platform::RegistryAccess::All);
    if (!key) {
        context.trace(kTraceBasic, "Cannot open <", path, ">\n");
        ShowRegistryErrorNotice(context.notifier);
    }
    return key;
}

std::string ReadCut(const platform::RegistryKey& key, std::string_view value, std::size_t width) {
    auto text = key.Read(value).value_or(std::string());
    // The cut is in bytes. A shorter value comes back whole, and a missing one comes back empty.
    if (text.size() > width) {
        text.resize(width);
    }
    return text;
}

}  // namespace vorna::server

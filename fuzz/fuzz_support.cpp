/*
 * Gives the fuzz targets their NUL-separated pieces and a throwaway settings store. TemporaryStore
 * creates a fresh folder, opens a store file in it and resets it to the standard keys; targets
 * call Reset after each input so the next starts from the same keys. The destructor releases the
 * store before deleting the folder.
 */
#include <cstdlib>
#include <string>
#include <system_error>

#include "fuzz/fuzz_support.hpp"

namespace vorna::fuzz {

// Empty input gives one empty piece; "a\0\0b" gives "a", "" and "b"; a trailing NUL adds an empty
// last piece.
std::vector<std::string_view> SplitPieces(std::string_view input) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto end = input.find('\0');
        pieces.push_back(input.substr(0, end));
        if (end == std::string_view::npos) {
            return pieces;
        }
        input.remove_prefix(end + 1);
    }
}

namespace {

std::filesystem::path NewFolder() {
    std::error_code error;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, error)) {
        base = std::filesystem::temp_directory_path();
    }
    std::string pattern = (base / "vorna-fuzz-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the folder; a failure aborts.
    Check(mkdtemp(pattern.data()) != nullptr);
    return pattern;
}

}  // namespace

TemporaryStore::TemporaryStore()
    : folder_(NewFolder()), store_(platform::RegistryStore::Open(folder_ / "vorna.db")) {
    Reset();
}

TemporaryStore::~TemporaryStore() {
    // The store is released before its folder is removed; a failing removal is ignored.
    store_.reset();
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
}

void TemporaryStore::Reset() {
    auto root = store_->Root();
    // Deletes each top-level key with everything below it.
    for (const auto& name : root.SubkeyNames()) {
        Check(platform::DeleteKeyTree(root, name));
    }
    for (const auto key : {platform::kServerKey, platform::kClientKey, platform::kInitiatorKey,
                           std::string_view("Software\\Tarvel Software\\VORNA\\Server\\Zones"),
                           std::string_view("Software\\Tarvel Software\\VORNA\\Server\\Subnets"),
                           std::string_view("Software\\Tarvel Software\\VORNA\\Server\\Messages"),
                           std::string_view("Software\\Tarvel Software\\VORNA\\Server\\Clients")}) {
        // Each key must be created again, or the next input would start from a different store.
        Check(store_->CreateKey(key).has_value());
    }
}

}  // namespace vorna::fuzz

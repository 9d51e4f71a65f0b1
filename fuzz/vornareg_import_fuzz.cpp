// `vornareg import` on an arbitrary file: the reader either names a line (within the
// file) or gives keys that the store then takes in one transaction.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <variant>

#include "fuzz/fuzz_support.hpp"
#include "tools/vornareg/import_reader.hpp"

namespace {

vorna::fuzz::TemporaryStore& Store() {
    static vorna::fuzz::TemporaryStore store;
    return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorna;
    using fuzz::Check;
    const auto text = fuzz::AsText(data, size);
    if (text.size() > 65536) {
        return 0;
    }
    const std::size_t lines =
        static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    const auto parsed = vornareg::ParseExport(text);
    if (const auto* error = std::get_if<vornareg::ImportError>(&parsed)) {
        Check(error->line <= lines && !error->message.empty());
        return 0;
    }
    const auto& keys = std::get<std::vector<vornareg::ImportedKey>>(parsed);
    for (const auto& key : keys) {
        Check(key.line >= 1 && key.line <= lines);
    }
    auto& store = Store();
    const auto applied = vornareg::ApplyImport(store.Store(), keys);
    if (applied) {
        Check(applied->line <= lines);
    }
    store.Reset();
    return 0;
}

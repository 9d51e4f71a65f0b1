// What the fuzz targets share: a check that aborts (the fuzzer reports it as a crash),
// the input cut into the pieces a peer would send, and a settings store in a temporary
// file that each input starts from afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/notice.hpp"
#include "platform/registry.hpp"

namespace vorna::fuzz {

inline void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The pieces of an input between NUL bytes: the receives (or arguments, or lines) a
// peer hands over one after another. A NUL never arrives inside a piece this way, which
// the text protocol does not use anyway.
std::vector<std::string_view> SplitPieces(std::string_view input);

// Notices go nowhere: a fuzzed store is expected to draw some.
struct SilentNotifier : platform::Notifier {
    void Show(const platform::Notice&) override {}
};

// A store in a temporary file (on /dev/shm when it exists: commits stay cheap),
// removed with the object.
class TemporaryStore {
  public:
    TemporaryStore();
    ~TemporaryStore();
    TemporaryStore(const TemporaryStore&) = delete;
    TemporaryStore& operator=(const TemporaryStore&) = delete;

    platform::RegistryStore& Store() { return *store_; }
    // Removes every key below the root and creates the standard server keys again, so
    // the next input starts where the first one did.
    void Reset();

  private:
    std::filesystem::path folder_;
    std::shared_ptr<platform::RegistryStore> store_;
};

}  // namespace vorna::fuzz

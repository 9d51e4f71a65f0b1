// Splits arbitrary lists on arbitrary delimiters and checks that the pieces put back
// together with the delimiter give the text again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/split_string.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vorna::fuzz::Check;
    const auto input = vorna::fuzz::AsText(data, size);
    // The first byte says how long the delimiter is (0 to 3); the rest is the text.
    if (input.empty()) {
        return 0;
    }
    const std::size_t length = static_cast<unsigned char>(input[0]) % 4;
    const auto rest = input.substr(1);
    const auto delimiter = rest.substr(0, length);
    const auto text = rest.substr(delimiter.size());
    const auto pieces = vorna::SplitString(text, delimiter);
    Check(pieces.has_value() == !delimiter.empty());
    if (!pieces) {
        return 0;
    }
    Check(!pieces->empty());
    std::string joined;
    for (std::size_t i = 0; i < pieces->size(); ++i) {
        if (i > 0) {
            joined += delimiter;
        }
        // A piece never holds a whole delimiter.
        Check((*pieces)[i].find(delimiter) == std::string::npos);
        joined += (*pieces)[i];
    }
    Check(joined == text);
    // The two delimiters the system uses, on the same text.
    for (const auto used : {";", ":"}) {
        Check(vorna::SplitString(text, used).has_value());
    }
    return 0;
}

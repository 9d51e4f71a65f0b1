#include "server/core/trace_mask.hpp"

#include <algorithm>
#include <cctype>

namespace vorna::server {

namespace {

constexpr std::string_view kOpen = "<PASSWORD>";
constexpr std::string_view kClose = "</PASSWORD>";
constexpr std::string_view kMask = "********";

std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t from) {
    if (from > text.size()) {
        return std::string_view::npos;
    }
    const auto same = [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) ==
               std::toupper(static_cast<unsigned char>(b));
    };
    const auto at = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                                needle.begin(), needle.end(), same);
    return at == text.end() ? std::string_view::npos : static_cast<std::size_t>(at - text.begin());
}

}  // namespace

std::string MaskPasswords(std::string_view text) {
    std::string masked;
    masked.reserve(text.size());
    std::size_t from = 0;
    for (;;) {
        const std::size_t open = FindNoCase(text, kOpen, from);
        if (open == std::string_view::npos) {
            masked.append(text.substr(from));
            return masked;
        }
        const std::size_t value = open + kOpen.size();
        masked.append(text.substr(from, value - from));
        masked.append(kMask);  // the same whatever the length: nothing to learn from it
        const std::size_t close = FindNoCase(text, kClose, value);
        if (close == std::string_view::npos) {
            return masked;
        }
        from = close;
    }
}

}  // namespace vorna::server

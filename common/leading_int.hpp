// The C library's atoi reading of decimal text, without its undefined overflow.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

namespace vorna {

// Leading blanks and one sign are allowed; conversion stops at the first non-digit;
// no digits read as 0. Values beyond int's range saturate instead of overflowing.
constexpr int LeadingInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                               text[i] == '\r' || text[i] == '\f' || text[i] == '\v')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<int>::max()} + 1;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > kLimit) {
            value = kLimit;
        }
    }
    if (negative) {
        return static_cast<int>(-value);
    }
    return static_cast<int>(value > kLimit - 1 ? kLimit - 1 : value);
}

}  // namespace vorna

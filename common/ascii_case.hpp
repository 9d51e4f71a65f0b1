// Case-insensitive comparison of ASCII text: option words, key and setting names, GUIDs,
// tags. Only 'A'-'Z' fold; every other byte (UTF-8 included) compares as it is, whatever
// the process's locale.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace vorna {

constexpr char ToLowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = ToLowerAscii(c);
    }
    return out;
}

constexpr bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ToLowerAscii(x) == ToLowerAscii(y);
           });
}

constexpr bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// Byte order after folding, bytes read as unsigned: a strict weak order for sorting.
constexpr bool LessIgnoreCase(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(ToLowerAscii(x)) <
               static_cast<unsigned char>(ToLowerAscii(y));
    });
}

// Where `needle` first occurs in `text` at or after `from`; npos when it does not (or when
// `from` lies past the end).
constexpr std::size_t FindIgnoreCase(std::string_view text, std::string_view needle,
                                     std::size_t from = 0) {
    if (from > text.size()) {
        return std::string_view::npos;
    }
    const auto at = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                                needle.begin(), needle.end(),
                                [](char x, char y) { return ToLowerAscii(x) == ToLowerAscii(y); });
    return at == text.end() && !needle.empty() ? std::string_view::npos
                                               : static_cast<std::size_t>(at - text.begin());
}

}  // namespace vorna

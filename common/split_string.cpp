/*
 * Splits a text at each occurrence of a delimiter and copies every piece into its own string.
 */
#include "common/split_string.hpp"

namespace vorna {

std::optional<std::vector<std::string>> SplitString(std::string_view text,
                                                    std::string_view delimiter) {
    if (delimiter.empty()) {
        return std::nullopt;
    }
    std::vector<std::string> tokens;
    std::size_t start = 0;
    // Each search resumes after the whole delimiter. Example: "a;;b" with ";" gives {"a", "",
    // "b"}.
    for (std::size_t found = text.find(delimiter); found != std::string_view::npos;
         found = text.find(delimiter, start)) {
        tokens.emplace_back(text.substr(start, found - start));
        start = found + delimiter.size();
    }
    tokens.emplace_back(text.substr(start));
    return tokens;
}

}  // namespace vorna

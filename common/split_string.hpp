// Splitting a list text ("North;South", "guid:computer") into copies of its pieces.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorna {

// Pieces between occurrences of `delimiter`, found by plain byte-wise search from the
// left; a multi-character delimiter counts only as a whole. There is always one piece
// more than there are occurrences: "" gives {""}, "a;b;" gives {"a", "b", ""}.
// nullopt for an empty delimiter, which would never advance.
std::optional<std::vector<std::string>> SplitString(std::string_view text,
                                                    std::string_view delimiter);

}  // namespace vorna

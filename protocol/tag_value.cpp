/*
 * Builds element tags and reads the first value between them in a received block, as views into
 * the block or as cut copies.
 */
#include "protocol/tag_value.hpp"

namespace vorna::protocol {

std::string OpenTag(std::string_view element_name) {
    std::string tag;
    tag.reserve(element_name.size() + 2);
    tag += '<';
    tag += element_name;
    tag += '>';
    return tag;
}

std::string CloseTag(std::string_view element_name) {
    std::string tag;
    tag.reserve(element_name.size() + 3);
    tag += "</";
    tag += element_name;
    tag += '>';
    return tag;
}

std::optional<std::string_view> ExtractBetween(std::string_view block, std::string_view open_tag,
                                               std::string_view close_tag) {
    // Only the first opener counts and the close is searched after it, so "<A><A>x</A>" with name
    // A yields "<A>x".
    const std::size_t open = block.find(open_tag);
    if (open == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t value_start = open + open_tag.size();
    const std::size_t close = block.find(close_tag, value_start);
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    // An opener directly followed by its closer gives an empty view, not nullopt.
    return block.substr(value_start, close - value_start);
}

std::optional<std::string_view> ExtractValue(std::string_view block,
                                             std::string_view element_name) {
    // The returned view points into block, not into the temporary tags.
    return ExtractBetween(block, OpenTag(element_name), CloseTag(element_name));
}

std::optional<std::string> ExtractValueCut(std::string_view block, std::string_view element_name,
                                           std::size_t width) {
    const auto value = ExtractValue(block, element_name);
    if (!value) {
        return std::nullopt;
    }
    // substr clamps width to the value's length: width 3 on "ABCDEF" gives "ABC", width 10 gives
    // all six.
    return std::string(value->substr(0, width));
}

bool HasElement(std::string_view block, std::string_view element_name) {
    return ExtractValue(block, element_name).has_value();
}

bool Contains(std::string_view block, std::string_view literal) {
    return block.find(literal) != std::string_view::npos;
}

}  // namespace vorna::protocol

/*
 * Builds JSON text by hand: JsonString quotes and escapes a string, and JsonObject appends "name":
 * value pairs to one body, with every typed helper going through Raw.
 */
#include "json_object.hpp"

#include "latency_summary.hpp"

#include <cstdio>

namespace vorna::bench::load {

std::string JsonString(std::string_view value) {
    std::string out = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

JsonObject& JsonObject::Raw(std::string_view name, std::string_view encoded) {
    // A comma goes before every pair except the first; `encoded` is inserted as given, unchecked.
    if (!body_.empty()) {
        body_ += ", ";
    }
    body_ += JsonString(name) + ": ";
    body_ += encoded;
    return *this;
}

JsonObject& JsonObject::Text(std::string_view name, std::string_view value) {
    return Raw(name, JsonString(value));
}

JsonObject& JsonObject::Count(std::string_view name, unsigned long long value) {
    return Raw(name, std::to_string(value));
}

JsonObject& JsonObject::Real(std::string_view name, double value) {
    return Raw(name, Number(value));
}

JsonObject& JsonObject::Flag(std::string_view name, bool value) {
    return Raw(name, value ? "true" : "false");
}

}  // namespace vorna::bench::load

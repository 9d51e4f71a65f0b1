// A flat JSON object built member by member; values are given already encoded or as
// numbers, strings and booleans.
#pragma once

#include <string>
#include <string_view>

namespace vorna::bench::load {

class JsonObject {
  public:
    JsonObject& Raw(std::string_view name, std::string_view encoded);
    JsonObject& Text(std::string_view name, std::string_view value);
    JsonObject& Count(std::string_view name, unsigned long long value);
    JsonObject& Real(std::string_view name, double value);
    JsonObject& Flag(std::string_view name, bool value);
    std::string Str() const { return "{" + body_ + "}"; }

  private:
    std::string body_;
};

std::string JsonString(std::string_view value);

}  // namespace vorna::bench::load

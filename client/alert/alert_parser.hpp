// Decides whether a received text is an alert and reads its fields.
#pragma once

#include <optional>
#include <string_view>

#include "client/alert/alert_record.hpp"

namespace vorna::client {

// The alert in `text`, or nullopt when it holds no complete alert section (status texts,
// reports, directory data and AUTH answers pass through here too). A test section wins
// over a balloon section, which wins over a broadcast section.
std::optional<AlertRecord> ParseAlert(std::string_view text);

}  // namespace vorna::client

#pragma once

#include "server/core/connection_table.hpp"
#include "server/core/trace.hpp"

#include <cstddef>
#include <string_view>

namespace vorna::server {

// Sends the text to every approved manager and approved initiator. Returns the table
// count; with an empty table nothing is sent.
std::size_t SendToManagers(const ConnectionTable& table, std::string_view text, const Trace& trace);

}  // namespace vorna::server

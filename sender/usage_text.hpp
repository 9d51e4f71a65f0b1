// What vornasender prints when it is started without arguments.
#pragma once

#include <iosfwd>
#include <string_view>

namespace vorna::sender {

// The banner, the parameters, an example with `program_name`, and the exit codes.
void WriteUsage(std::ostream& out, std::string_view program_name);

}  // namespace vorna::sender

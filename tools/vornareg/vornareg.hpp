// The whole vornareg program behind its main(): parses the command line, opens the
// store and runs the command. Returns the exit status (0 success, 1 not found, store
// error or bad import input, 2 wrong command line).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace vorna::vornareg {

int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err);

}  // namespace vorna::vornareg

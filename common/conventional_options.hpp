// "--help" and "--version", answered the same way by every program, beside (never
// instead of) each program's own options.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorna {

// The release every program reports; the packages carry the same number.
std::string_view PackageVersion();

// When the first argument (after the program name) is "--help" or "--version", writes
// the answer to `out` and returns the exit code 0; otherwise nullopt and nothing is
// written. `help` is the program's whole help text; without one, "--help" is left to
// the program.
std::optional<int> AnswerConventionalOption(std::string_view program,
                                            const std::vector<std::string>& args,
                                            std::optional<std::string_view> help,
                                            std::ostream& out);

// The same for a plain argv, as main() receives it.
std::optional<int> AnswerConventionalOption(std::string_view program, int argc,
                                            const char* const* argv,
                                            std::optional<std::string_view> help,
                                            std::ostream& out);

}  // namespace vorna

/*
 * Answers --help and --version for any program. The vector form looks only at the first argument
 * and matches it exactly, with case. The argv form copies argv[1] onward into a vector and passes
 * it on.
 */
#include "common/conventional_options.hpp"

#include <ostream>

#include "common/product.hpp"

#ifndef VORNA_VERSION
#error "VORNA_VERSION must be defined by the build"
#endif

namespace vorna {

std::string_view PackageVersion() {
    // VORNA_VERSION comes from the build, and the #error above stops any build that does not
    // define it.
    return VORNA_VERSION;
}

std::optional<int> AnswerConventionalOption(std::string_view program,
                                            const std::vector<std::string>& args,
                                            std::optional<std::string_view> help,
                                            std::ostream& out) {
    if (args.empty()) {
        return std::nullopt;
    }
    const std::string& first = args.front();
    if (first == "--version") {
        out << program << " (" << kProductName << ") " << PackageVersion() << "\n";
    } else if (first == "--help" && help) {
        out << *help;
    } else {
        // Any other first argument, and --help when there is no help text, writes nothing, so the
        // program can handle it.
        return std::nullopt;
    }
    out.flush();
    return 0;
}

std::optional<int> AnswerConventionalOption(std::string_view program, int argc,
                                            const char* const* argv,
                                            std::optional<std::string_view> help,
                                            std::ostream& out) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    return AnswerConventionalOption(program, args, help, out);
}

}  // namespace vorna

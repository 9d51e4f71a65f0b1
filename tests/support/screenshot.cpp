/*
 * Builds a screenshot path under the build folder, creating that folder and making the file name
 * plain.
 */
#include "tests/support/screenshot.hpp"

#include <cctype>
#include <string>

#include "tests/support/test_support.hpp"

namespace vorna::test {

std::filesystem::path ScreenshotPath(std::string_view folder, std::string_view name) {
    const auto path = BuildDir() / "screenshots" / folder;
    std::filesystem::create_directories(path);
    std::string file(name);
    for (char& c : file) {
        // Example: "a b/c.d" becomes "a_b_c_d", so a name can never add a folder level or a second
        // extension.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') {
            c = '_';
        }
    }
    return path / (file + ".png");
}

}  // namespace vorna::test

// Where tests leave their pictures: build/screenshots/<folder>/<name>.png.
#pragma once

#include <filesystem>
#include <string_view>

namespace vorna::test {

// The PNG path, its folder created; characters of `name` other than letters, digits,
// '-' and '_' become '_'.
std::filesystem::path ScreenshotPath(std::string_view folder, std::string_view name);

}  // namespace vorna::test
